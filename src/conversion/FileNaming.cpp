// Output naming.
