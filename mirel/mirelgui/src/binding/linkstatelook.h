#pragma once

#include <QDateTime>
#include <QString>

class QWidget;

namespace mirel {

// The look of a bound widget while there is no link to the unit: whatever
// it showed last may no longer be true, so it must not look like a value
// (off, false, 0). The widget gets the dynamic property "noLink" = true, which
// the product's style sheet turns into its own look (e.g. outlined and
// hatched); a value text becomes "—"; the tool tip says since when.
// Custom-painted indicators (lamps, the laser sign) read the property and
// paint a third state, "unknown". A spin box keeps its text; a label
// ("_NoLinkOverlay") lies over its editor.
//
// A widget that itself tells the link state (a "connection" lamp) opts out
// with the property "FollowsLinkState" = false; an unbound widget opts in
// with "FollowsLinkState" = true.
class LinkStateLook {
public:
    static constexpr const char* Property = "noLink";
    static constexpr const char* OptProperty = "FollowsLinkState";
    // The label that lies over a spin box's editor with the placeholder.
    static constexpr const char* OverlayName = "_NoLinkOverlay";

    // The text shown in place of a value.
    static QString placeholder();
    // "no connection since HH:MM:SS" (`since` null: "no connection").
    static QString toolTipText(const QDateTime& since);

    // Puts `widget` into (no_link) or out of the look. Idempotent.
    static void apply(QWidget* widget, bool no_link, const QDateTime& since = QDateTime());
    static bool isNoLink(const QWidget* widget);
    // Whether the look applies to a bound `widget` (its opt-out).
    static bool follows(const QWidget* widget);
};

} // namespace mirel
