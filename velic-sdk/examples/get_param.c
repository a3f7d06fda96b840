/* Reads one parameter from a unit over TCP: the SDK's calls in the order a
   program makes them, each result checked.
   usage: velic-get-param MODEL.xml HOST CMD-PORT MON-PORT PATH */
#include <velic.h>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    d_system* unit;
    d_object* param;
    const d_value* value;
    int rc, status = 1;
    if (argc != 6) {
        fprintf(stderr, "usage: velic-get-param MODEL.xml HOST CMD-PORT MON-PORT PATH\n");
        return 2;
    }
    if (d_check_version(2, 0)) {
        fprintf(stderr, "%s\n", d_check_version(2, 0));
        return 1;
    }
    unit = d_system_new();
    /* Without a model there are no objects: check before looking any up. */
    rc = d_build_model_from_file(unit, argv[1]);
    if (rc != 0) {
        fprintf(stderr, "cannot load the model %s (error %d)\n", argv[1], rc);
        goto done;
    }
    param = d_find_object((d_object*)unit, argv[5]);
    if (!param || d_object_type(param) != D_PARAM) {
        fprintf(stderr, "the model has no parameter %s\n", argv[5]);
        goto done;
    }
    rc = d_tcp_conn(unit, argv[2], atoi(argv[3]), atoi(argv[4]));
    if (rc != 0) {
        fprintf(stderr, "cannot set up the link (error %d)\n", rc);
        goto done;
    }
    rc = d_connect(unit);
    if (rc != 0) {
        fprintf(stderr, "cannot connect to %s (error %d)\n", d_conn_str(unit), rc);
        goto done;
    }
    value = d_get_param(param);
    if (d_value_type(value) == D_ERROR) {
        fprintf(stderr, "%s: error %d: %s\n", argv[5], d_value_error_code(value), d_value_error_text(value));
    } else {
        status = 0;
        switch (d_value_type(value)) {
        case D_BOOL: printf("%s = %s\n", argv[5], d_value_bool(value) ? "true" : "false"); break;
        case D_INT: printf("%s = %d\n", argv[5], d_value_int(value)); break;
        case D_REAL: printf("%s = %g\n", argv[5], d_value_real(value)); break;
        case D_STRING: printf("%s = %s\n", argv[5], d_value_str(value)); break;
        default: printf("%s: a value of kind %d\n", argv[5], d_value_type(value)); break;
        }
    }
    d_disconnect(unit);
done:
    d_system_delete(unit);
    return status;
}
