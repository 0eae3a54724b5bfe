#pragma once
// How assistive technology (screen readers, voice control) sees the picture controls: Tvl_btn,
// Tvl_pan and TTrvProgress. A control that acts on a click is a button with the press action;
// a background is a pane. Its name is its accessible name, else its hint (the drop target: what
// it shows); its description is its accessible description, else its hint.

namespace controls {

// Registers the interfaces with Qt's accessibility (once per process; further calls do nothing).
void installPictureAccessibility();

}  // namespace controls
