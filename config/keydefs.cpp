// The key names a configuration file may use. Each entry takes its name and
// its code from the same <linux/input-event-codes.h> macro, so a code can
// never drift from the kernel's or be mistyped.
#include "config/keydefs.h"

#include <linux/input-event-codes.h>

#include <iterator>
#include <string_view>

// Translates between the key names written in a configuration file and the kernel's input event
// codes, in both directions. One list written by hand is copied at compile time into the shared
// table key_names, and a second list holds further names that serve only the lookup from name to
// code. Checks run by the compiler hold the table to the shape the lookups and the header promise.
// Both lookups are linear scans over constant data, so they need no setup and no order of calls.
// In the macro, # takes the argument's spelling unexpanded while its second use expands to the
// number: KEY_ESC becomes {"KEY_ESC", 1}.
#define KEY_ENTRY(macro)                                                                           \
  key_def { #macro, macro }

namespace {

// A plain array, so that its length is the number of entries written here
// and not the declared length of key_names, which would pad a short list.
constexpr key_def key_entries[] = {
    KEY_ENTRY(KEY_RESERVED),
    KEY_ENTRY(KEY_ESC),
    KEY_ENTRY(KEY_1),
    KEY_ENTRY(KEY_2),
    KEY_ENTRY(KEY_3),
    KEY_ENTRY(KEY_4),
    KEY_ENTRY(KEY_5),
    KEY_ENTRY(KEY_6),
    KEY_ENTRY(KEY_7),
    KEY_ENTRY(KEY_8),
    KEY_ENTRY(KEY_9),
    KEY_ENTRY(KEY_0),
    KEY_ENTRY(KEY_MINUS),
    KEY_ENTRY(KEY_EQUAL),
    KEY_ENTRY(KEY_BACKSPACE),
    KEY_ENTRY(KEY_TAB),
    KEY_ENTRY(KEY_Q),
    KEY_ENTRY(KEY_W),
    KEY_ENTRY(KEY_E),
    KEY_ENTRY(KEY_R),
    KEY_ENTRY(KEY_T),
    KEY_ENTRY(KEY_Y),
    KEY_ENTRY(KEY_U),
    KEY_ENTRY(KEY_I),
    KEY_ENTRY(KEY_O),
    KEY_ENTRY(KEY_P),
    KEY_ENTRY(KEY_LEFTBRACE),
    KEY_ENTRY(KEY_RIGHTBRACE),
    KEY_ENTRY(KEY_ENTER),
    KEY_ENTRY(KEY_LEFTCTRL),
    KEY_ENTRY(KEY_A),
    KEY_ENTRY(KEY_S),
    KEY_ENTRY(KEY_D),
    KEY_ENTRY(KEY_F),
    KEY_ENTRY(KEY_G),
    KEY_ENTRY(KEY_H),
    KEY_ENTRY(KEY_J),
    KEY_ENTRY(KEY_K),
    KEY_ENTRY(KEY_L),
    KEY_ENTRY(KEY_SEMICOLON),
    KEY_ENTRY(KEY_APOSTROPHE),
    KEY_ENTRY(KEY_GRAVE),
    KEY_ENTRY(KEY_LEFTSHIFT),
    KEY_ENTRY(KEY_BACKSLASH),
    KEY_ENTRY(KEY_Z),
    KEY_ENTRY(KEY_X),
    KEY_ENTRY(KEY_C),
    KEY_ENTRY(KEY_V),
    KEY_ENTRY(KEY_B),
    KEY_ENTRY(KEY_N),
    KEY_ENTRY(KEY_M),
    KEY_ENTRY(KEY_COMMA),
    KEY_ENTRY(KEY_DOT),
    KEY_ENTRY(KEY_SLASH),
    KEY_ENTRY(KEY_RIGHTSHIFT),
    KEY_ENTRY(KEY_KPASTERISK),
    KEY_ENTRY(KEY_LEFTALT),
    KEY_ENTRY(KEY_SPACE),
    KEY_ENTRY(KEY_CAPSLOCK),
    KEY_ENTRY(KEY_F1),
    KEY_ENTRY(KEY_F2),
    KEY_ENTRY(KEY_F3),
    KEY_ENTRY(KEY_F4),
    KEY_ENTRY(KEY_F5),
    KEY_ENTRY(KEY_F6),
    KEY_ENTRY(KEY_F7),
    KEY_ENTRY(KEY_F8),
    KEY_ENTRY(KEY_F9),
    KEY_ENTRY(KEY_F10),
    KEY_ENTRY(KEY_NUMLOCK),
    KEY_ENTRY(KEY_SCROLLLOCK),
    KEY_ENTRY(KEY_KP7),
    KEY_ENTRY(KEY_KP8),
    KEY_ENTRY(KEY_KP9),
    KEY_ENTRY(KEY_KPMINUS),
    KEY_ENTRY(KEY_KP4),
    KEY_ENTRY(KEY_KP5),
    KEY_ENTRY(KEY_KP6),
    KEY_ENTRY(KEY_KPPLUS),
    KEY_ENTRY(KEY_KP1),
    KEY_ENTRY(KEY_KP2),
    KEY_ENTRY(KEY_KP3),
    KEY_ENTRY(KEY_KP0),
    KEY_ENTRY(KEY_KPDOT),
    KEY_ENTRY(KEY_ZENKAKUHANKAKU),
    KEY_ENTRY(KEY_102ND),
    KEY_ENTRY(KEY_F11),
    KEY_ENTRY(KEY_F12),
    KEY_ENTRY(KEY_RO),
    KEY_ENTRY(KEY_KATAKANA),
    KEY_ENTRY(KEY_HIRAGANA),
    KEY_ENTRY(KEY_HENKAN),
    KEY_ENTRY(KEY_KATAKANAHIRAGANA),
    KEY_ENTRY(KEY_MUHENKAN),
    KEY_ENTRY(KEY_KPJPCOMMA),
    KEY_ENTRY(KEY_KPENTER),
    KEY_ENTRY(KEY_RIGHTCTRL),
    KEY_ENTRY(KEY_KPSLASH),
    KEY_ENTRY(KEY_SYSRQ),
    KEY_ENTRY(KEY_RIGHTALT),
    KEY_ENTRY(KEY_LINEFEED),
    KEY_ENTRY(KEY_HOME),
    KEY_ENTRY(KEY_UP),
    KEY_ENTRY(KEY_PAGEUP),
    KEY_ENTRY(KEY_LEFT),
    KEY_ENTRY(KEY_RIGHT),
    KEY_ENTRY(KEY_END),
    KEY_ENTRY(KEY_DOWN),
    KEY_ENTRY(KEY_PAGEDOWN),
    KEY_ENTRY(KEY_INSERT),
    KEY_ENTRY(KEY_DELETE),
    KEY_ENTRY(KEY_MACRO),
    KEY_ENTRY(KEY_MUTE),
    KEY_ENTRY(KEY_VOLUMEDOWN),
    KEY_ENTRY(KEY_VOLUMEUP),
    KEY_ENTRY(KEY_POWER),
    KEY_ENTRY(KEY_KPEQUAL),
    KEY_ENTRY(KEY_KPPLUSMINUS),
    KEY_ENTRY(KEY_PAUSE),
    KEY_ENTRY(KEY_SCALE),
    KEY_ENTRY(KEY_KPCOMMA),
    KEY_ENTRY(KEY_HANGEUL),
    KEY_ENTRY(KEY_HANGUEL),
    KEY_ENTRY(KEY_HANJA),
    KEY_ENTRY(KEY_YEN),
    KEY_ENTRY(KEY_LEFTMETA),
    KEY_ENTRY(KEY_RIGHTMETA),
    KEY_ENTRY(KEY_COMPOSE),
    KEY_ENTRY(KEY_STOP),
    KEY_ENTRY(KEY_AGAIN),
    KEY_ENTRY(KEY_PROPS),
    KEY_ENTRY(KEY_UNDO),
    KEY_ENTRY(KEY_FRONT),
    KEY_ENTRY(KEY_COPY),
    KEY_ENTRY(KEY_OPEN),
    KEY_ENTRY(KEY_PASTE),
    KEY_ENTRY(KEY_FIND),
    KEY_ENTRY(KEY_CUT),
    KEY_ENTRY(KEY_HELP),
    KEY_ENTRY(KEY_MENU),
    KEY_ENTRY(KEY_CALC),
    KEY_ENTRY(KEY_SETUP),
    KEY_ENTRY(KEY_SLEEP),
    KEY_ENTRY(KEY_WAKEUP),
    KEY_ENTRY(KEY_FILE),
    KEY_ENTRY(KEY_SENDFILE),
    KEY_ENTRY(KEY_DELETEFILE),
    KEY_ENTRY(KEY_XFER),
    KEY_ENTRY(KEY_PROG1),
    KEY_ENTRY(KEY_PROG2),
    KEY_ENTRY(KEY_WWW),
    KEY_ENTRY(KEY_MSDOS),
    KEY_ENTRY(KEY_COFFEE),
    KEY_ENTRY(KEY_SCREENLOCK),
    KEY_ENTRY(KEY_DIRECTION),
    KEY_ENTRY(KEY_CYCLEWINDOWS),
    KEY_ENTRY(KEY_MAIL),
    KEY_ENTRY(KEY_BOOKMARKS),
    KEY_ENTRY(KEY_COMPUTER),
    KEY_ENTRY(KEY_BACK),
    KEY_ENTRY(KEY_FORWARD),
    KEY_ENTRY(KEY_CLOSECD),
    KEY_ENTRY(KEY_EJECTCD),
    KEY_ENTRY(KEY_EJECTCLOSECD),
    KEY_ENTRY(KEY_NEXTSONG),
    KEY_ENTRY(KEY_PLAYPAUSE),
    KEY_ENTRY(KEY_PREVIOUSSONG),
    KEY_ENTRY(KEY_STOPCD),
    KEY_ENTRY(KEY_RECORD),
    KEY_ENTRY(KEY_REWIND),
    KEY_ENTRY(KEY_PHONE),
    KEY_ENTRY(KEY_ISO),
    KEY_ENTRY(KEY_CONFIG),
    KEY_ENTRY(KEY_HOMEPAGE),
    KEY_ENTRY(KEY_REFRESH),
    KEY_ENTRY(KEY_EXIT),
    KEY_ENTRY(KEY_MOVE),
    KEY_ENTRY(KEY_EDIT),
    KEY_ENTRY(KEY_SCROLLUP),
    KEY_ENTRY(KEY_SCROLLDOWN),
    KEY_ENTRY(KEY_KPLEFTPAREN),
    KEY_ENTRY(KEY_KPRIGHTPAREN),
    KEY_ENTRY(KEY_NEW),
    KEY_ENTRY(KEY_REDO),
    KEY_ENTRY(KEY_F13),
    KEY_ENTRY(KEY_F14),
    KEY_ENTRY(KEY_F15),
    KEY_ENTRY(KEY_F16),
    KEY_ENTRY(KEY_F17),
    KEY_ENTRY(KEY_F18),
    KEY_ENTRY(KEY_F19),
    KEY_ENTRY(KEY_F20),
    KEY_ENTRY(KEY_F21),
    KEY_ENTRY(KEY_F22),
    KEY_ENTRY(KEY_F23),
    KEY_ENTRY(KEY_F24),
    KEY_ENTRY(KEY_PLAYCD),
    KEY_ENTRY(KEY_PAUSECD),
    KEY_ENTRY(KEY_PROG3),
    KEY_ENTRY(KEY_PROG4),
    KEY_ENTRY(KEY_DASHBOARD),
    KEY_ENTRY(KEY_SUSPEND),
    KEY_ENTRY(KEY_CLOSE),
    KEY_ENTRY(KEY_PLAY),
    KEY_ENTRY(KEY_FASTFORWARD),
    KEY_ENTRY(KEY_BASSBOOST),
    KEY_ENTRY(KEY_PRINT),
    KEY_ENTRY(KEY_HP),
    KEY_ENTRY(KEY_CAMERA),
    KEY_ENTRY(KEY_SOUND),
    KEY_ENTRY(KEY_QUESTION),
    KEY_ENTRY(KEY_EMAIL),
    KEY_ENTRY(KEY_CHAT),
    KEY_ENTRY(KEY_SEARCH),
    KEY_ENTRY(KEY_CONNECT),
    KEY_ENTRY(KEY_FINANCE),
    KEY_ENTRY(KEY_SPORT),
    KEY_ENTRY(KEY_SHOP),
    KEY_ENTRY(KEY_ALTERASE),
    KEY_ENTRY(KEY_CANCEL),
    KEY_ENTRY(KEY_BRIGHTNESSDOWN),
    KEY_ENTRY(KEY_BRIGHTNESSUP),
    KEY_ENTRY(KEY_MEDIA),
    KEY_ENTRY(KEY_SWITCHVIDEOMODE),
    KEY_ENTRY(KEY_KBDILLUMTOGGLE),
    KEY_ENTRY(KEY_KBDILLUMDOWN),
    KEY_ENTRY(KEY_KBDILLUMUP),
    KEY_ENTRY(KEY_SEND),
    KEY_ENTRY(KEY_REPLY),
    KEY_ENTRY(KEY_FORWARDMAIL),
    KEY_ENTRY(KEY_SAVE),
    KEY_ENTRY(KEY_DOCUMENTS),
    KEY_ENTRY(KEY_BATTERY),
    KEY_ENTRY(KEY_BLUETOOTH),
    KEY_ENTRY(KEY_WLAN),
    KEY_ENTRY(KEY_UWB),
    KEY_ENTRY(KEY_UNKNOWN),
    KEY_ENTRY(KEY_VIDEO_NEXT),
    KEY_ENTRY(KEY_VIDEO_PREV),
    KEY_ENTRY(KEY_BRIGHTNESS_CYCLE),
    KEY_ENTRY(KEY_BRIGHTNESS_ZERO),
    KEY_ENTRY(KEY_DISPLAY_OFF),
    KEY_ENTRY(KEY_WIMAX),
    KEY_ENTRY(KEY_RFKILL),
    KEY_ENTRY(KEY_MICMUTE),
    KEY_ENTRY(BTN_MISC),
    KEY_ENTRY(BTN_0),
    KEY_ENTRY(BTN_1),
    KEY_ENTRY(BTN_2),
    KEY_ENTRY(BTN_3),
    KEY_ENTRY(BTN_4),
    KEY_ENTRY(BTN_5),
    KEY_ENTRY(BTN_6),
    KEY_ENTRY(BTN_7),
    KEY_ENTRY(BTN_8),
    KEY_ENTRY(BTN_9),
    KEY_ENTRY(BTN_MOUSE),
    KEY_ENTRY(BTN_LEFT),
    KEY_ENTRY(BTN_RIGHT),
    KEY_ENTRY(BTN_MIDDLE),
    KEY_ENTRY(BTN_SIDE),
    KEY_ENTRY(BTN_EXTRA),
    KEY_ENTRY(BTN_FORWARD),
    KEY_ENTRY(BTN_BACK),
    KEY_ENTRY(BTN_TASK),
    KEY_ENTRY(BTN_JOYSTICK),
    KEY_ENTRY(BTN_TRIGGER),
    KEY_ENTRY(BTN_THUMB),
    KEY_ENTRY(BTN_THUMB2),
    KEY_ENTRY(BTN_TOP),
    KEY_ENTRY(BTN_TOP2),
    KEY_ENTRY(BTN_PINKIE),
    KEY_ENTRY(BTN_BASE),
    KEY_ENTRY(BTN_BASE2),
    KEY_ENTRY(BTN_BASE3),
    KEY_ENTRY(BTN_BASE4),
    KEY_ENTRY(BTN_BASE5),
    KEY_ENTRY(BTN_BASE6),
    KEY_ENTRY(BTN_DEAD),
    KEY_ENTRY(BTN_GAMEPAD),
    KEY_ENTRY(BTN_A),
    KEY_ENTRY(BTN_B),
    KEY_ENTRY(BTN_C),
    KEY_ENTRY(BTN_X),
    KEY_ENTRY(BTN_Y),
    KEY_ENTRY(BTN_Z),
    KEY_ENTRY(BTN_TL),
    KEY_ENTRY(BTN_TR),
    KEY_ENTRY(BTN_TL2),
    KEY_ENTRY(BTN_TR2),
    KEY_ENTRY(BTN_SELECT),
    KEY_ENTRY(BTN_START),
    KEY_ENTRY(BTN_MODE),
    KEY_ENTRY(BTN_THUMBL),
    KEY_ENTRY(BTN_THUMBR),
    // The d-pad buttons of gamepads, for GAMEPAD mappings.
    KEY_ENTRY(BTN_DPAD_UP),
    KEY_ENTRY(BTN_DPAD_DOWN),
    KEY_ENTRY(BTN_DPAD_LEFT),
    KEY_ENTRY(BTN_DPAD_RIGHT),
    key_def{"LAST", -1},
};

// Adding or removing an entry means changing this number, its message and KEY_NAMES_COUNT in the
// header together. An entry dropped by accident stops the build here instead of shrinking the
// table unnoticed.
static_assert(std::size(key_entries) == 300, "299 key entries and the end entry");

// The other names the kernel's header gives to codes of the table, as evtest
// prints them (BTN_SOUTH for BTN_A): a file may use either. They are looked
// up only, never listed or printed, so the table above keeps its one name per
// code. The newer names exist only in newer headers.
constexpr key_def alias_entries[] = {
#ifdef KEY_ROTATE_DISPLAY
    KEY_ENTRY(KEY_ROTATE_DISPLAY),
#endif
#ifdef KEY_ALL_APPLICATIONS
    KEY_ENTRY(KEY_ALL_APPLICATIONS),
#endif
#ifdef KEY_BRIGHTNESS_AUTO
    KEY_ENTRY(KEY_BRIGHTNESS_AUTO),
#endif
#ifdef KEY_WWAN
    KEY_ENTRY(KEY_WWAN),
#endif
    KEY_ENTRY(BTN_SOUTH),
    KEY_ENTRY(BTN_EAST),
    KEY_ENTRY(BTN_NORTH),
    KEY_ENTRY(BTN_WEST),
};

} // namespace

#undef KEY_ENTRY

// std::to_array yields an array of exactly as many elements as key_entries has, and arrays of
// different lengths do not convert, so a KEY_NAMES_COUNT that disagrees fails to compile. A
// constexpr variable would normally be private to this file; the extern declaration in the header,
// included above, is what lets other files link to it.
constexpr std::array<key_def, KEY_NAMES_COUNT> key_names = std::to_array(key_entries);

namespace {

// Both lookups stop at the first negative code, so the table has to close with this entry. It
// tests the finished key_names, not the list it was copied from.
constexpr bool ends_with_end_entry()
{
  // The name is wrapped in a string_view so that the text is compared; a bare == between the array
  // and the literal would compare addresses.
  const key_def &last = key_names.back();
  return std::string_view(last.name) == "LAST" && last.code == -1;
}

// A negative code further up would end both lookups early and hide every entry after it.
constexpr bool only_end_entry_negative()
{
  // Writing i + 1 < size leaves out the end entry without subtracting from an unsigned size: with
  // 300 entries, i runs from 0 to 298.
  for (std::size_t i = 0; i + 1 < key_names.size(); ++i)
    if (key_names[i].code < 0)
      return false;
  return true;
}

// Equal neighbours pass, because the kernel gives some codes two names: BTN_MISC and BTN_0 are
// both 256. The lookups here scan linearly and do not depend on the order, but the header promises
// it to users of key_names.
constexpr bool codes_never_descend()
{
  // Starts at 1 so that i - 1 exists, and stops before the end entry, whose -1 would count as a
  // descent.
  for (std::size_t i = 1; i + 1 < key_names.size(); ++i)
    if (key_names[i].code < key_names[i - 1].code)
      return false;
  return true;
}

// At most 20 characters, so every name stays NUL-terminated well inside its
// 32-byte slot and a lookup over 32 characters matches whole names only.
constexpr bool names_fit()
{
  // The longest names, such as KEY_KATAKANAHIRAGANA, have exactly 20 characters, so a longer new
  // name needs this limit raised. Only key_names is measured, not alias_entries.
  for (const key_def &entry : key_names)
    if (std::char_traits<char>::length(entry.name) > 20)
      return false;
  return true;
}

// These checks stand below the functions because a constexpr function can be evaluated at compile
// time only once its body has been seen.
static_assert(ends_with_end_entry());
static_assert(only_end_entry_negative());
static_assert(codes_never_descend());
static_assert(names_fit());

} // namespace

// Searches the table first and the aliases second, matching case exactly. BTN_SOUTH is not in the
// table, so it is found in the second loop and gives 304, the code of BTN_A.
int key_code_of(std::string_view name)
{
  for (const key_def &entry : key_names) {
    // Tested before the name: otherwise "LAST" would return -1, which parse_keys would store as a
    // key, since it rejects only 0. The break leaves just this loop, so the aliases are still
    // searched.
    if (entry.code < 0)
      break;
    // Lengths count as well as characters, so "KEY_F1" does not match KEY_F10. The name may be a
    // slice of a longer line, as parse_keys passes it, and needs no NUL.
    if (name == entry.name)
      return entry.code;
  }
  // This list has no end entry, so the loop runs over its full length without a test for a
  // negative code.
  for (const key_def &entry : alias_entries)
    if (name == entry.name)
      return entry.code;
  // Callers cannot tell an unknown name from KEY_RESERVED, whose code is also 0; parse_keys drops
  // the mapping line in both cases.
  return 0;
}

// The pointer leads into key_names, which lasts as long as the program, so the caller must not
// free it. Going from name to code and back may change the name: BTN_MOUSE gives 272, which comes
// back as BTN_LEFT.
const char *key_name_of(int code)
{
  const char *name = nullptr;
  for (const key_def &entry : key_names) {
    // Keeps the end entry out of the comparison, so asking for -1 gives null and not "LAST".
    if (entry.code < 0)
      break;
    // No return here: the scan goes on so that a later name replaces an earlier one. For 304,
    // BTN_GAMEPAD is taken first and then overwritten by BTN_A.
    if (entry.code == code)
      name = entry.name;
  }
  // Code 0 gives "KEY_RESERVED", not null, although 0 means no key in the other direction.
  return name;
}
