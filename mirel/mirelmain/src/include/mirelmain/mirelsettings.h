#pragma once

#include <QSettings>

class QWidget;

namespace mirel {

// The per-user settings store: an INI file in the user's configuration
// location, organization "Ostrel", application "<application name>/<subName>".
class MirelSettings : public QSettings {
    Q_OBJECT
public:
    explicit MirelSettings(const QString& subName, QObject* parent = nullptr);

    // Style sheets select widgets by the dynamic property "StyleSheetRole".
    static void setStyleSheetRole(QWidget* widget, const QString& role);

    // Builds a style sheet from an instructions file: an INI file whose
    // levels (the top level and nested groups) name "Templates" and define
    // variables. Each template's text gets every variable of its level
    // (groups inherit and may override) replaced, in ascending key order.
    // Missing files are logged as Errors and contribute nothing.
    static QString buildStyleSheet(const QString& instructionsFile);
};

} // namespace mirel
