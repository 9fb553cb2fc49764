// The database layer is built up from here.
