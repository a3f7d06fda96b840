#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QPointer>

class QLabel;


namespace mirel {

// Keeps the user from touching the window while a command runs. It cannot
// be closed by the user (close and Escape only explain themselves); accept()
// closes it, and any explanation box with it.
class LockDialog : public QDialog {
    Q_OBJECT
public:
    explicit LockDialog(const QString& text, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    QMessageBox* warningBox() const { return _warning.data(); }

public slots:
    void accept() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override {}

private:
    QLabel* _label;
    QPointer<QMessageBox> _warning;
};

} // namespace mirel
