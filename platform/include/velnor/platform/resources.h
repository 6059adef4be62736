// SPDX-License-Identifier: Apache-2.0
#pragma once

// The program's own resources, as data the program defines and the layer reads: dialog
// templates, icons, the version block and the high-resolution marker, each with its language.

#include <cstdint>
#include <span>
#include <string_view>

namespace velnor::platform {

enum class ControlKind { kStatic, kPushButton };

// One control of a dialog template; positions and sizes in dialog units.
struct DialogItemTemplate {
  ControlKind kind;
  int id;
  std::u16string_view text;
  int x, y, cx, cy;
  std::uint32_t style;
  std::uint32_t ex_style;
};

// A classic dialog template; its items in template order, which is also tab and z-order.
struct DialogTemplate {
  int id;
  int language;
  std::uint32_t style;
  std::uint32_t ex_style;
  int x, y, cx, cy;
  std::u16string_view menu;          // empty: no menu
  std::u16string_view window_class;  // empty: the system's dialog class
  std::u16string_view caption;
  int point_size;
  std::u16string_view typeface;
  std::span<const DialogItemTemplate> items;
};

// An icon group: an ICO file compiled into the program at resource_path.
struct IconResource {
  int id;
  int language;
  std::string_view resource_path;
};

struct VersionString {
  std::u16string_view name;
  std::u16string_view value;
};

struct VersionInfo {
  int id;
  int language;
  std::uint16_t file_version[4];
  std::uint16_t product_version[4];
  std::uint32_t file_os;
  std::uint32_t file_type;
  std::uint32_t file_flags;
  std::u16string_view string_table;  // language and code page, as hexadecimal text
  std::span<const VersionString> strings;
  std::uint16_t translation[2];  // language, code page
};

// A resource of a custom type holding one 16-bit word.
struct WordResource {
  std::u16string_view type;
  std::u16string_view name;
  int language;
  std::uint16_t value;
};

struct ResourceTable {
  std::span<const DialogTemplate> dialogs;
  std::span<const IconResource> icons;
  const VersionInfo* version;
  std::span<const WordResource> words;
};

// Defined by each program that uses the layer: its own resources.
extern const ResourceTable program_resources;

// Returns the dialog template with this id, or null.
const DialogTemplate* FindDialogTemplate(int id);

struct LoadedIcon;
using HICON = const LoadedIcon*;

// Loads icon group id from the program's resources; the handle lives as long as the program.
// Returns null when there is no such icon or it cannot be read.
HICON LoadIcon(int id);

}  // namespace velnor::platform
