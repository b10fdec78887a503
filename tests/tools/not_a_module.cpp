// A shared library that loads but exports only one of the three module functions.
extern "C" __attribute__((visibility("default"))) int GetID() {
    return 1;
}
