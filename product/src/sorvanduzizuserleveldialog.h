#pragma once

#include <QDialog>
#include <QMap>

class QAbstractButton;
class QButtonGroup;
class QPushButton;
class QRadioButton;

// The GUI user levels "User", "Service" and "SuperUser", one row each: the
// default level to take at start-up, deleting a saved password (not for
// "User") and activating the level.
class SorvanDuzizUserlevelDialog : public QDialog {
    Q_OBJECT
public:
    explicit SorvanDuzizUserlevelDialog(QWidget* parent = nullptr);

    // Enables the row's "Set as Default" and "Delete" buttons.
    void setLevelEnabled(int userlevel, bool enabled);
    // Checks the row's "Set as Default" button without emitting anything
    // (rows other than 2 and 3 mean "User").
    void showDefaultLevel(int userlevel);

    QRadioButton* defaultButton(int userlevel) const { return _default_buttons.value(userlevel); }
    QPushButton* deleteButton(int userlevel) const { return _delete_buttons.value(userlevel); }
    QPushButton* activateButton(int userlevel) const { return _activate_buttons.value(userlevel); }

signals:
    void defaultUserChanged(int userlevel);
    void deleteUserPassword(int userlevel);
    void activateUser(int userlevel);

private:
    void askToDelete(int userlevel);

    QButtonGroup* _defaults;
    QMap<int, QRadioButton*> _default_buttons;
    QMap<int, QPushButton*> _delete_buttons;
    QMap<int, QPushButton*> _activate_buttons;
};
