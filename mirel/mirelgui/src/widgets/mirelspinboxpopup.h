#pragma once

#include <QLabel>

class QAbstractSpinBox;

// The device's value shown just above a spin box while the user works in it.
class MirelSpinboxPopup : public QLabel {
    Q_OBJECT
public:
    explicit MirelSpinboxPopup(QAbstractSpinBox* spin_box);

    // Shows `text` above the spin box: right edge 20 px left of its top-right
    // corner, as high as the spin box, bottom 1 px below its top edge.
    void open(const QString& text);
    // Shows `text` just below the spin box, right-aligned with it.
    void openBelow(const QString& text);
    void close();
    // Changes the text while open.
    void updateText(const QString& text);
    bool isOpen() const { return _open; }

private:
    QAbstractSpinBox* _spin_box;
    bool _open = false;
};
