/* Fails translation at the wide string literal, which is not supported. */
char *s = L"wide";
int main(void) { return 0; }
