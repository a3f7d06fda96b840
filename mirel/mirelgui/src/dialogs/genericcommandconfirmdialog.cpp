/*
 * Builds the two dialogs that stand between a command and its run. GenericCommandConfirmDialog
 * shows the question with an "Execute" and a Cancel button and, when asked, an argument form.
 * GenericCommandArgumentsDialog shows only the form, with OK and Cancel. Both hand out the form's
 * values through values(), which callers read after exec() returns Accepted.
 */
#include "genericcommandconfirmdialog.h"

#include "genericcommandargumentswidget.h"
#include "plainmessagebox.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace mirel {

GenericCommandConfirmDialog::GenericCommandConfirmDialog(const QString& command, const QString& question,
                                                         const VelicCommandArguments& arguments,
                                                         bool ask_arguments, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("'%1' execution").arg(command));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(question, this);
    label->setObjectName(QStringLiteral("_QuestionLabel"));
    label->setWordWrap(true);
    layout->addWidget(label);
    // Without ask_arguments, _arguments stays null, so values() gives an empty list and
    // argumentsWidget() gives null.
    if (ask_arguments) {
        _arguments = new GenericCommandArgumentsWidget(arguments, {}, this);
        layout->addWidget(_arguments);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    // The added button takes the accept role, so clicking it emits accepted and ends the dialog
    // with Accepted; as the default button it also answers Enter.
    QPushButton* execute = buttons->addButton(QStringLiteral("Execute"), QDialogButtonBox::AcceptRole);
    execute->setObjectName(QStringLiteral("_ExecuteButton"));
    execute->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Called last, after the title is set; it only raises the minimum width and never lowers one
    // already set.
    fitWindowTitle(this); // the command's name is in the title
}

QVariantList GenericCommandConfirmDialog::values() const { return _arguments ? _arguments->values() : QVariantList(); }

GenericCommandArgumentsDialog::GenericCommandArgumentsDialog(const QString& command,
                                                             const VelicCommandArguments& arguments,
                                                             QWidget* parent)
    : QDialog(parent), _arguments(new GenericCommandArgumentsWidget(arguments, {}, this)) {
    setWindowTitle(QStringLiteral("'%1' arguments").arg(command));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(_arguments);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QVariantList GenericCommandArgumentsDialog::values() const { return _arguments->values(); }

} // namespace mirel
