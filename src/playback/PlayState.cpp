// Transport logic.
