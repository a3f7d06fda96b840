/*
 * Holds which instruction file builds the main style sheet, default or compact, plus an optional
 * extra file. setup() builds both through MirelSettings::buildStyleSheet and applies the joined
 * text to the whole application. Selecting a file or setting the extra one changes nothing visible
 * until setup() runs again.
 */
#include "defaultstylesheetguicomponent.h"

#include <mirelmain/mirelsettings.h>

#include <QApplication>

namespace mirel {

namespace {
const QString defaultInstructions = QStringLiteral(":/stylesheet/default_stylesheet.ini");
const QString compactInstructions = QStringLiteral(":/stylesheet/compact_stylesheet.ini");
} // namespace

DefaultStyleSheetGuiComponent::DefaultStyleSheetGuiComponent(ResourcePool* pool, QObject* parent)
    : DefaultGuiComponent(pool, parent, SetupJob), _main_instructions(defaultInstructions) {}

bool DefaultStyleSheetGuiComponent::canSetup(bool report) { return checkPool(report); }

void DefaultStyleSheetGuiComponent::setup() {
    QString style_sheet = MirelSettings::buildStyleSheet(_main_instructions);
    // No additional file is the normal case, not a missing file worth an Error.
    if (!_integrated_instructions.isEmpty())
        style_sheet += MirelSettings::buildStyleSheet(_integrated_instructions);
    qApp->setStyleSheet(style_sheet);
}

void DefaultStyleSheetGuiComponent::selectStyleSheet(int styleSheet) {
    if (styleSheet == DefaultStyleSheet)
        _main_instructions = defaultInstructions;
    else if (styleSheet == CompactStyleSheet)
        _main_instructions = compactInstructions;
}

void DefaultStyleSheetGuiComponent::setIntegratedStyleSheet(const QString& stylesheet) {
    _integrated_instructions = stylesheet;
}

} // namespace mirel
