#include <velic.h>
#include <stdio.h>
#include <string.h>

int main(void) {
    d_value* v = d_value_set_int(d_value_new(), 42);
    int ok = d_check_version(2, 0) == NULL && strcmp(d_version(), "2.0.0") == 0 && d_value_int(v) == 42;
    d_value_delete(v);
    puts(ok ? "consumer ok" : "consumer failed");
    return ok ? 0 : 1;
}
