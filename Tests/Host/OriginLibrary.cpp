// A library of a test module's own, beside it in its bundle, found through the module's $ORIGIN.
int originLibraryValue() {
    return 7;
}
