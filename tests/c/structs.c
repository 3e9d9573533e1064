/* Structs and unions by value: assignment, arguments, results, f().x. */
#include <stdio.h>

struct point { int x, y; };
struct rect { struct point a, b; char name[6]; };
union either { long l; int i[2]; };

struct point make(int x, int y) { struct point p; p.x = x; p.y = y; return p; }
/* p is the function's own copy, so the sums leave the caller's struct as it was. */
struct point add(struct point p, struct point q) { p.x += q.x; p.y += q.y; return p; }
int area(struct rect r) { return (r.b.x - r.a.x) * (r.b.y - r.a.y); }
/* Changes the caller's rect through the pointer and hands the same pointer back, so that main can
   write grow(&copy, 2)->b.x. */
struct rect *grow(struct rect *r, int by) { r->b.x += by; r->b.y += by; return r; }

int main(void)
{
    struct point p = { 1, 2 }, q;
    struct rect r = { { 0, 0 }, { 2, 3 }, "box" }, copy;
    union either e;
    q = p;
    q.x = 10;
    printf("%d %d %d %d\n", p.x, q.x, make(5, 6).y, add(p, q).x);
    copy = r;
    grow(&r, 1);
    /* copy was taken before grow, so it keeps 2 * 3 = 6 while r has become 3 * 4 = 12. */
    printf("%d %d %s\n", area(copy), area(r), copy.name);
    printf("%d\n", grow(&copy, 2)->b.x);
    e.l = 0x00030004L;
    /* The low word comes first in memory: i[0] is 4 and i[1] is 3. */
    printf("%d %d\n", e.i[0], e.i[1]);
    p = q = make(7, 8);
    printf("%d %d\n", p.x, q.y);
    return 0;
}
