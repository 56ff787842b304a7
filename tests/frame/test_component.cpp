// A minimal outside component: one entry point the tests can call.
extern "C" __attribute__((visibility("default"))) int KivoTestComponentAnswer() {
    return 42;
}
