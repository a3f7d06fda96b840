/* Loads a model description and prints its object tree: a small C consumer
   of the SDK that also shows how the tree is walked. */
#include <velic.h>

#include <stdio.h>

/* Value-kind codes as names for the listing; D_EMPTY, D_ERROR and any unknown code print "?". */
static const char* kind_name(int kind) {
    switch (kind) {
    case D_VOID: return "void";
    case D_BOOL: return "boolean";
    case D_INT: return "integer";
    case D_REAL: return "real";
    case D_STRING: return "string";
    case D_BINARY: return "binary";
    case D_ATOMIC: return "atomic";
    case D_COMPOUND: return "compound";
    default: return "?";
    }
}

/* Any level outside 0 to 3, including -1 for nobody, prints "-". */
static const char* level_name(int level) {
    switch (level) {
    case D_UL_INTERNAL: return "internal";
    case D_UL_SERVICE: return "service";
    case D_UL_MAINTENANCE: return "maintenance";
    case D_UL_NORMAL: return "normal";
    default: return "-";
    }
}

/* The message is valid only during the call, so it is printed at once; request and object are not
   used. */
static void on_log(int level, d_req* req, d_object* obj, const char* message) {
    (void)req;
    (void)obj;
    fprintf(stderr, "velic-sdk [%d]: %s\n", level, message);
}

/* Depth-first walk: each child is printed indented two spaces per depth, then its own subtree. */
static void print(d_object* obj, int depth) {
    d_object* c;
    for (c = d_first_child(obj); c; c = d_next_child(c)) {
        char name[256];
        /* The name is cut to 255 bytes plus NUL; the full length it returns is not needed here. */
        d_object_name(c, name, sizeof name, NULL);
        printf("%*s%-28s ", depth * 2, "", name);
        switch (d_object_type(c)) {
        case D_PARAM:
            printf("param   %-9s read %-11s write %s\n", kind_name(d_param_type(c)), level_name(d_param_read_level(c)),
                   level_name(d_param_write_level(c)));
            break;
        case D_COMMAND: {
            int types[8];
            /* The count returned is the full argument count even past 8, so the loop also stops at
               the array size. */
            int n = d_command_args_types(c, types, 8), i;
            printf("command -> %-6s exec %-10s args (", kind_name(d_command_return_type(c)),
                   level_name(d_cmd_exec_level(c)));
            for (i = 0; i < n && i < 8; ++i) printf("%s%s", i ? " " : "", kind_name(types[i]));
            printf(")\n");
            break;
        }
        /* Every other object kind, subsystems included, prints as subsystem. */
        default: printf("subsystem\n"); break;
        }
        print(c, depth + 1);
    }
}

int main(int argc, char** argv) {
    const char* path;
    d_system* sys;
    int rc;
    if (argc != 2) {
        fprintf(stderr, "usage: velic-print-tree MODEL.xml  (the installed SDK has share/velic-sdk/device.xml)\n");
        return 2;
    }
    path = argv[1];
    /* A non-null result is the SDK's message about the version mismatch, printed as is. */
    if (d_check_version(2, 0)) {
        fprintf(stderr, "%s\n", d_check_version(2, 0));
        return 1;
    }
    /* Installed before the system is built, so model errors logged by the build are shown. */
    d_set_log_callback(on_log);
    sys = d_system_new();
    rc = d_build_model_from_file(sys, path);
    if (rc != 0) {
        fprintf(stderr, "cannot build the model from %s (%d)\n", path, rc);
        return 1;
    }
    printf("velic-sdk %s, model %s\n", d_version(), path);
    /* The header allows a system wherever an object is expected; depth 0 prints its children
       unindented. */
    print((d_object*)sys, 0);
    d_system_delete(sys);
    return 0;
}
