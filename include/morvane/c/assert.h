/* assert: a failed assertion writes "Assertion failed: EXPR, file F, line N" to
   standard error and calls abort (which ends with status 1). NDEBUG removes it. This
   header may be included again with NDEBUG changed. */
#undef assert
#ifdef NDEBUG
#define assert(expression) ((void)0)
#else
void __morvane_assert_fail(const char *expression, const char *file, int line);
#define assert(expression) \
  ((expression) ? (void)0 : __morvane_assert_fail(#expression, __FILE__, __LINE__))
#endif
