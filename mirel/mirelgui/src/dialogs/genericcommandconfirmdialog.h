#pragma once

#include <velictypes.h>

#include <QDialog>
#include <QList>
#include <QPair>
#include <QVariant>

namespace mirel {

class GenericCommandArgumentsWidget;

// Asks before a command runs ("'<command>' execution"); with `arguments`
// it also collects them. Only "Execute" lets the command run.
class GenericCommandConfirmDialog : public QDialog {
    Q_OBJECT
public:
    GenericCommandConfirmDialog(const QString& command, const QString& question,
                                const mirel::VelicCommandArguments& arguments = {}, bool ask_arguments = false,
                                QWidget* parent = nullptr);

    QVariantList values() const;
    GenericCommandArgumentsWidget* argumentsWidget() const { return _arguments; }

private:
    GenericCommandArgumentsWidget* _arguments = nullptr;
};

// Collects a command's arguments from the user.
class GenericCommandArgumentsDialog : public QDialog {
    Q_OBJECT
public:
    GenericCommandArgumentsDialog(const QString& command, const mirel::VelicCommandArguments& arguments,
                                  QWidget* parent = nullptr);

    QVariantList values() const;
    GenericCommandArgumentsWidget* argumentsWidget() const { return _arguments; }

private:
    GenericCommandArgumentsWidget* _arguments;
};

} // namespace mirel
