#include "mainwindow.h"

#include <mirelmain/mirelapplication.h>

int main(int argc, char** argv) {
    mirel::MirelApplication app(argc, argv);
    MainWindow window;
    return app.exec();
}
