#pragma once

class QWidget;

namespace mirel {

// Takes a changed dynamic property of `widget` into its look: a style sheet
// matches the property only on a re-polish, and a frame measures its
// contents again (the room of a new border or padding) only when told that
// its style changed; without that its text runs under the border. The
// caller repaints.
void restyle(QWidget* widget);

} // namespace mirel
