/* Defines the shared variables and bump, which adds this unit's own hidden, 50, to shared at each
   call. */
int shared;
static int hidden = 50;
int total = 3;
static int local_twice(int x) { return 20 * x; }

int bump(void)
{
    shared += hidden + local_twice(0);
    return shared;
}
