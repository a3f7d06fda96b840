/* Built through pkg-config against an installed SDK: the library it finds
   must be the version the package files announce. */
#include <velic.h>
#include <stdio.h>
#include <string.h>

int main(void) {
    d_value* v = d_value_set_int(d_value_new(), 42);
    int ok = d_check_version(EXPECTED_MAJOR, EXPECTED_MINOR) == NULL && strcmp(d_version(), EXPECTED_VERSION) == 0 &&
             d_value_int(v) == 42;
    d_value_delete(v);
    printf("%s: velic-sdk %s\n", ok ? "consumer ok" : "consumer failed", d_version());
    return ok ? 0 : 1;
}
