#include "mainwindow.h"

#include <mirelmain/mirelapplication.h>

#include <QCommandLineParser>
#include <QCoreApplication>

#include <memory>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

#ifndef CONTROL_GUI_VERSION
#define CONTROL_GUI_VERSION "0.0.0"
#endif

namespace {

void describe(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral(
        "Control station for the femtosecond fibre laser unit: connects to one unit over TCP or a\n"
        "serial line, shows its state, switches emission and changes its settings, runs its\n"
        "commands, raises the GUI user level for service work, collects a service report and\n"
        "replaces the unit's firmware (through mspdebug).\n"
        "\n"
        "The connection is chosen in the main menu (\"Connection Settings\") and kept with the\n"
        "window layout in the user's settings: mirel.ini in the folder Ostrel/Sorvan smart of\n"
        "$XDG_CONFIG_HOME (~/.config when that is not set). SIGTERM, SIGINT and SIGHUP close the\n"
        "window as the user would, so the settings are saved."));
    parser.addHelpOption();
    parser.addVersionOption();
}

#ifdef Q_OS_UNIX
// A signal only writes a byte into this pipe; the event loop reads it and
// closes the window, so that the "close" job saves the settings as on a click.
int signal_pipe[2] = {-1, -1};

void signalled(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t written = ::write(signal_pipe[1], &byte, 1);
}
#endif

} // namespace

int main(int argc, char** argv) {
    QCoreApplication::setApplicationVersion(QStringLiteral(CONTROL_GUI_VERSION));
    {
        // --help and --version need no display: answered before the GUI starts.
        QCoreApplication probe(argc, argv);
        QCommandLineParser parser;
        describe(parser);
        parser.parse(probe.arguments());
        if (parser.isSet(QStringLiteral("help")))
            parser.showHelp(0);
        if (parser.isSet(QStringLiteral("version")))
            parser.showVersion();
    }

    mirel::MirelApplication app(argc, argv);
    {
        // The GUI has taken its own options (-platform, -style, ...); anything
        // else is a mistake worth a message.
        QCommandLineParser parser;
        describe(parser);
        parser.process(app);
    }
    MainWindow window;

#ifdef Q_OS_UNIX
    std::unique_ptr<QSocketNotifier> notifier;
    if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        notifier = std::make_unique<QSocketNotifier>(signal_pipe[0], QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, &window, [&window] {
            char byte;
            while (::read(signal_pipe[0], &byte, 1) > 0) {
            }
            window.close();
            QCoreApplication::quit();
        });
        struct sigaction action {};
        action.sa_handler = signalled;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int s : {SIGTERM, SIGINT, SIGHUP})
            sigaction(s, &action, nullptr);
    }
#endif
    return app.exec();
}
