// The descriptor list of a parsed format, shared by the reader and the writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "uplim/faithful/records.hpp"

namespace uplim::records {

struct Descriptor {
  enum class Kind : std::uint8_t {
    integer,      // Iw or Iw.m
    fixed,        // Fw.d
    exponent_e,   // Ew.d
    exponent_d,   // Dw.d
    text_item,    // A or Aw
    blanks,       // nX
    new_line,     // /
    literal,      // quoted text
    scale_factor  // kP
  };
  explicit Descriptor(Kind k) : kind(k) {}

  Kind kind;
  // Field width (I, F, E, D, Aw), blank count (X); 0 for A without a width.
  int width = 0;
  // Digits after the decimal point (F, E, D); minimum digits (Iw.m, -1 if none).
  int digits = -1;
  // Scale factor k of kP.
  int scale = 0;
  std::string text;  // the literal's characters, '' already turned into '

  bool takes_item() const noexcept {
    return kind == Kind::integer || kind == Kind::fixed || kind == Kind::exponent_e ||
           kind == Kind::exponent_d || kind == Kind::text_item;
  }
};

struct Format::Parsed {
  std::string text;
  // Repeat counts are expanded: "3I5" is three integer descriptors.
  std::vector<Descriptor> descriptors;
  bool has_data_descriptor = false;
};

}  // namespace uplim::records
