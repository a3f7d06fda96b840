/*
 * Builds a three-row grid with one row per level and turns its clicks into the signals
 * defaultUserChanged, deleteUserPassword and activateUser. The owner decides what each signal
 * means and pushes state back through setLevelEnabled() and showDefaultLevel().
 */
#include "sorvanduzizuserleveldialog.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <vector>

SorvanDuzizUserlevelDialog::SorvanDuzizUserlevelDialog(QWidget* parent)
    : QDialog(parent), _defaults(new QButtonGroup(this)) {
    setObjectName(QStringLiteral("SorvanDuzizUserlevelDialog"));
    setWindowTitle(QStringLiteral("Userlevel"));
    auto* column = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->addWidget(new QLabel(QStringLiteral("Set as Default"), this), 0, 1, Qt::AlignCenter);
    grid->addWidget(new QLabel(QStringLiteral("Delete saved PW"), this), 0, 2, Qt::AlignCenter);
    grid->addWidget(new QLabel(QStringLiteral("Activate/Enter PW"), this), 0, 3, Qt::AlignCenter);

    const QStringList titles = {QStringLiteral("User"), QStringLiteral("Service"), QStringLiteral("SuperUser")};
    for (int level = 1; level <= 3; ++level) {
        // Row 0 holds the column titles, so level n sits on row n.
        const int row = level;
        grid->addWidget(new QLabel(titles.at(level - 1), this), row, 0);

        auto* standard = new QRadioButton(this);
        standard->setObjectName(QStringLiteral("_DefaultRadioButton%1").arg(level));
        _defaults->addButton(standard, level);
        _default_buttons.insert(level, standard);
        grid->addWidget(standard, row, 1, Qt::AlignCenter);
        // Reacting only to a checked button means that moving the default from one level to
        // another emits once, for the newly checked level.
        connect(standard, &QRadioButton::toggled, this, [this, level](bool checked) {
            if (checked)
                emit defaultUserChanged(level);
        });

        // Level 1 gets no delete button, so its key is absent from _delete_buttons and every
        // lookup for it gives null.
        if (level > 1) {
            auto* remove = new QPushButton(QStringLiteral("Delete"), this);
            remove->setObjectName(QStringLiteral("_DeleteButton%1").arg(level));
            _delete_buttons.insert(level, remove);
            grid->addWidget(remove, row, 2);
            connect(remove, &QPushButton::clicked, this, [this, level] { askToDelete(level); });
        }

        auto* activate = new QPushButton(QStringLiteral("Activate"), this);
        activate->setObjectName(QStringLiteral("_ActivateButton%1").arg(level));
        // Keeps a focused Activate button from becoming the dialog's default, so pressing Return
        // does not activate a level.
        activate->setAutoDefault(false);
        _activate_buttons.insert(level, activate);
        grid->addWidget(activate, row, 3);
        connect(activate, &QPushButton::clicked, this, [this, level] { emit activateUser(level); });
    }
    column->addLayout(grid);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
}

void SorvanDuzizUserlevelDialog::setLevelEnabled(int userlevel, bool enabled) {
    // An unknown level finds no button and is ignored.
    if (QRadioButton* standard = _default_buttons.value(userlevel))
        standard->setEnabled(enabled);
    if (QPushButton* remove = _delete_buttons.value(userlevel))
        remove->setEnabled(enabled);
}

void SorvanDuzizUserlevelDialog::showDefaultLevel(int userlevel) {
    // For example, -1 or 1 selects row 1, and 2 selects row 2.
    QRadioButton* standard = _default_buttons.value(userlevel == 2 || userlevel == 3 ? userlevel : 1);
    // Showing the stored choice is not a choice of the user.
    std::vector<QSignalBlocker> blockers;
    // Each button gets a blocker that lives until return, so the previous button being unchecked
    // by the exclusive group also emits nothing.
    for (QRadioButton* button : qAsConst(_default_buttons))
        blockers.emplace_back(button);
    standard->setChecked(true);
}

void SorvanDuzizUserlevelDialog::askToDelete(int userlevel) {
    // No is the default answer, so pressing Return does not delete.
    const auto answer = QMessageBox::question(
        this, QStringLiteral("Delete Password?"),
        QStringLiteral("Do you really want to delete the saved password for this userlevel?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes)
        emit deleteUserPassword(userlevel);
}
