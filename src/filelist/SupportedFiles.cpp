// Supported file types.
