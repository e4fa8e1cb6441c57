/* A library at the transliteration path that lacks "transliterate". */
__attribute__((visibility("default"))) int transliteration_version(void) {
    return 1;
}
