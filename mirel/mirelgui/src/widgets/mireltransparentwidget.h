#pragma once

#include <QWidget>

// A plain container the style sheet leaves see-through (style role
// "TransparentWidget").
class MirelTransparentWidget : public QWidget {
    Q_OBJECT
public:
    explicit MirelTransparentWidget(QWidget* parent = nullptr);
};
