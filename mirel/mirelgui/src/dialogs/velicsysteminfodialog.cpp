/*
 * A dialog around VelicSystemInfoWidget that fills it once from the system given at construction;
 * its only button is OK, which accepts it.
 */
#include "velicsysteminfodialog.h"

#include "velicsysteminfowidget.h"

#include <QDialogButtonBox>
#include <QVBoxLayout>

namespace mirel {

VelicSystemInfoDialog::VelicSystemInfoDialog(VelicSystem* system, QWidget* parent)
    : QDialog(parent), _info(new VelicSystemInfoWidget(this)) {
    setWindowTitle(QStringLiteral("Velic System Information"));
    setObjectName(QStringLiteral("VelicSystemInfoDialog"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(_info);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    // For a null system fill() does nothing, leaving the labels as setupUi made them.
    _info->fill(system);
}

} // namespace mirel
