// Field values to and from their bytes in a record (type codes in store/record_format.h).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "store/open_db.h"
#include "store/record_format.h"

namespace mv::edb {

// True for both the fixed-width and the variable-length text types, so callers can treat either
// one as text.
bool IsTextType(int type) {
  return TypeOf(type) == FieldType::kFixedText || TypeOf(type) == FieldType::kText;
}

// Gives the value a field holds when it has nothing in it. Float, double and date-time fields give
// 0.0, booleans false, both text types empty text, bytes empty bytes, and every other type (each
// integer width included) integer 0.
DbValue EmptyValueOf(int type) {
  switch (TypeOf(type)) {
    case FieldType::kFloat32:
    case FieldType::kFloat64:
    case FieldType::kDateTime:
      return DbValue::Float(0);
    case FieldType::kBool:
      return DbValue::Bool(false);
    case FieldType::kFixedText:
    case FieldType::kText:
      return DbValue::Text({});
    case FieldType::kBytes:
      return DbValue::Bytes({});
    default:
      return DbValue::Integer(0);
  }
}

// Drops everything from the first zero byte on. A fixed-text field of width 8 holding "ab" is
// padded with six zeros, and this gives back "ab"; with no zero the text comes back whole.
std::string CutAtZero(std::string text) {
  std::size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  return text;
}

// The value of a fixed-width field from its bytes in a record.
DbValue DecodeFixed(const Field& field, const unsigned char* p) {
  // Reads through memcpy, so a field may sit at any offset in the record, whatever its alignment.
  switch (TypeOf(field.type)) {
    case FieldType::kUInt8:
      return DbValue::Integer(p[0]);
    case FieldType::kInt16: {
      std::int16_t v;
      std::memcpy(&v, p, 2);
      return DbValue::Integer(v);
    }
    case FieldType::kInt32:
    case FieldType::kValue32:
      return DbValue::Integer(GetI32(p));
    case FieldType::kInt64: {
      std::int64_t v;
      std::memcpy(&v, p, 8);
      return DbValue::Integer(v);
    }
    case FieldType::kFloat32: {
      float v;
      std::memcpy(&v, p, 4);
      return DbValue::Float(v);
    }
    case FieldType::kFloat64:
      return DbValue::Float(GetF64(p));
    case FieldType::kBool:
      return DbValue::Bool(p[0] != 0);
    case FieldType::kDateTime: {
      double v = GetF64(p);
      // NaN is replaced before the clamp: every comparison with NaN is false, so std::clamp would
      // pass it through unchanged.
      if (std::isnan(v)) v = 0;
      return DbValue::Float(std::clamp(v, kMinDays, kMaxDays));
    }
    case FieldType::kFixedText:
      return DbValue::Text(CutAtZero(
          std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(field.width))));
    // The variable-length types (kText, kBytes) have no value in the record's fixed bytes, so they
    // decode as empty.
    default:
      return EmptyValueOf(field.type);
  }
}

// A kNone value fits any field. Numeric, boolean and date-time fields take an integer, float or
// bool alike, while text fields take only text and bytes fields only bytes.
bool KindFits(const Field& field, DbValue::Kind kind) {
  if (kind == DbValue::Kind::kNone) return true;
  switch (TypeOf(field.type)) {
    case FieldType::kFixedText:
    case FieldType::kText:
      return kind == DbValue::Kind::kText;
    case FieldType::kBytes:
      return kind == DbValue::Kind::kBytes;
    default:
      return kind == DbValue::Kind::kInteger || kind == DbValue::Kind::kFloat ||
             kind == DbValue::Kind::kBool;
  }
}

// Any kind other than kFloat is read from its integer member.
double AsDouble(const DbValue& v) {
  return v.kind == DbValue::Kind::kFloat ? v.number : static_cast<double>(v.integer);
}

// Whole numbers out of a double, saturating instead of overflowing.
long long AsInteger(const DbValue& v) {
  if (v.kind != DbValue::Kind::kFloat) return v.integer;
  if (std::isnan(v.number)) return 0;
  // This limit lies just inside the long long range (about 9.223e18), so the cast never gets an
  // out-of-range double. Converting one would be undefined. Within that range the cast truncates
  // toward zero: 2.7 gives 2.
  constexpr double kMax = 9.2e18;
  return static_cast<long long>(std::clamp(v.number, -kMax, kMax));
}

// Puts a fixed-width value into its place in a record image (integers keep their low bytes).
void EncodeFixed(const Field& field, const DbValue& value, unsigned char* p) {
  // The value goes through unsigned so the masks below keep its two's-complement low bytes. For
  // example, 300 into kUInt8 stores 44, and -1 into kInt16 stores 0xFFFF, which DecodeFixed reads
  // back as -1.
  auto n = static_cast<unsigned long long>(AsInteger(value));
  switch (TypeOf(field.type)) {
    case FieldType::kUInt8:
      p[0] = static_cast<unsigned char>(n & 0xFF);
      break;
    case FieldType::kInt16: {
      auto v = static_cast<std::uint16_t>(n & 0xFFFF);
      std::memcpy(p, &v, 2);
      break;
    }
    case FieldType::kInt32:
    case FieldType::kValue32: {
      auto v = static_cast<std::uint32_t>(n & 0xFFFFFFFFu);
      std::memcpy(p, &v, 4);
      break;
    }
    case FieldType::kInt64:
      std::memcpy(p, &n, 8);
      break;
    case FieldType::kFloat32: {
      auto v = static_cast<float>(AsDouble(value));
      std::memcpy(p, &v, 4);
      break;
    }
    case FieldType::kFloat64:
    case FieldType::kDateTime:
      PutF64(p, AsDouble(value));
      break;
    case FieldType::kBool:
      // This goes through AsInteger, so a float strictly between -1 and 1 truncates to 0 and
      // stores false.
      p[0] = AsInteger(value) != 0 ? 1 : 0;
      break;
    case FieldType::kFixedText: {
      auto width = static_cast<std::size_t>(field.width);
      // The field is zeroed before the copy, so shorter text is zero-padded for CutAtZero to
      // strip. Text longer than the width is cut at the width.
      std::memset(p, 0, width);
      std::memcpy(p, value.bytes.data(), std::min(width, value.bytes.size()));
      break;
    }
    default:
      break;
  }
}

}  // namespace mv::edb
