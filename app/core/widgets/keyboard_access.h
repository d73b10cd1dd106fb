#pragma once
// What keyboard and screen-reader users need of every control, set up once
// for the whole program rather than in each page:
// - Enter and Return activate the focused button, row or menu entry as
//   Space does, unless the control or its page handles the key itself.
// - A screen reader's "Press" on any button, row or menu entry presses it
//   as Space does.
// - A plain item a page marks as a button (Accessible.role: Accessible.Button
//   on a Rectangle, MouseArea or card) is tapped in its middle by Enter
//   while it has focus and by "Press", unless it handles them itself.
// - A text field shows the accessibility bus what it shows on screen: one
//   that hides what is typed (a password or a PIN) is a password field there
//   (editable text with the password state) whose text reads as the mask
//   characters, never as the typed text.

namespace cindral {

// Once per process, before any QML loads; it stays for the life of the
// application.
void installKeyboardAccess();

}  // namespace cindral
