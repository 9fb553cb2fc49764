// Dialogs of the database layer are built up from here.
