/*
 * Per-user INI settings stored under the "Ostrel" organisation, plus a stylesheet builder. An
 * instruction INI file is walked group by group: at each level, keys become text substitution
 * variables, and the "templates" key lists files that are read, substituted and appended. Each
 * child group inherits its parent's variables and adds its own output after its parent's
 * templates.
 */
#include <mirelmain/mirelsettings.h>

#include <mirelmain/logmessage.h>

#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QWidget>

namespace mirel {

namespace {

// Problems are logged as Error records and the build continues.
void logError(const QString& title) { LogMessage(LogMessage::Error).setTitle(title).dispatch(); }

// Plain text replacement of each key by its value, e.g. variables {"@fg": "red"} turn "color: @fg"
// into "color: red".
QString substituted(QString text, const QMap<QString, QString>& variables) {
    // QMap iterates in ascending key order: a key that is a prefix of another
    // is replaced first.
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        text.replace(it.key(), it.value());
    return text;
}

// variables is taken by value, so keys added in one group reach its children but never its
// siblings or its parent.
QString processLevel(QSettings& instructions, QMap<QString, QString> variables) {
    QStringList templates;
    const QStringList keys = instructions.childKeys();
    for (const QString& key : keys) {
        // The key is matched case-insensitively, so "Templates" works too; every other key is a
        // variable.
        if (key.toLower() == QLatin1String("templates"))
            templates = instructions.value(key).toStringList();
        else
            variables.insert(key, instructions.value(key).toString());
    }

    QString output;
    // Templates go in their listed order, and all of them come before any child group's output.
    for (const QString& name : qAsConst(templates)) {
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            logError(QStringLiteral("Cannot open stylesheet template '%1'").arg(name));
            // A missing template is logged and skipped; the other templates still contribute.
            continue;
        }
        output += substituted(QString::fromUtf8(file.readAll()), variables);
    }

    const QStringList groups = instructions.childGroups();
    for (const QString& group : groups) {
        // childKeys and childGroups depend on the current group, so the recursion must sit between
        // beginGroup and endGroup.
        instructions.beginGroup(group);
        output += processLevel(instructions, variables);
        instructions.endGroup();
    }
    return output;
}

} // namespace

MirelSettings::MirelSettings(const QString& subName, QObject* parent)
    : QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Ostrel"),
                QCoreApplication::applicationName() + QLatin1Char('/') + subName, parent) {}

void MirelSettings::setStyleSheetRole(QWidget* widget, const QString& role) {
    // A null widget is ignored.
    if (widget)
        widget->setProperty("StyleSheetRole", role);
}

QString MirelSettings::buildStyleSheet(const QString& instructionsFile) {
    if (!QFile::exists(instructionsFile)) {
        logError(QStringLiteral("Stylesheet instructions file '%1' does not exist").arg(instructionsFile));
        // A missing instructions file yields an empty stylesheet after logging.
        return QString();
    }
    QSettings instructions(instructionsFile, QSettings::IniFormat);
    return processLevel(instructions, {});
}

} // namespace mirel
