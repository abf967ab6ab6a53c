// The items of a query or an answer, kept for matching and comparing.
#include "VelOmyExchangeItems.h"

#include <cstdio>

// Gathers the items written to a stream into memory, so that a whole query or answer can be looked
// at once it is complete. The writer calls BeginStream, the writes and EndStream in that order,
// one time; EndStream then hands the holder to the hook given at construction. The static helpers
// work on plain item lists instead: they measure the header, find the first difference between two
// bodies, put an item into words and write a list out to another stream.
static const char kReportFile[] = VEL_RECORDING_SOURCE(VelOmyExchangeItems);

VelImplementClass(VelOmyExchangeItems, 1, VelIComSidlOutputStream::MetaObject(), "Velnull",
                  VEL_RECORDING_FRAMEWORK, sizeof(VelOmyExchangeItems))

    VelOmyExchangeItems::VelOmyExchangeItems(EndHook onEnd)
    : _onEnd(std::move(onEnd)) {
  _items.reserve(32);  // most queries and answers hold fewer items: one allocation
}

VelOmyExchangeItems::~VelOmyExchangeItems() = default;

HRESULT VelOmyExchangeItems::BeginStream() {
  // _begun stays set after EndStream, so a holder cannot be used again and the items of two
  // streams never mix.
  if (_begun || _ended) {
    __OmyAssertionFailed(kReportFile, __LINE__, "one stream per item holder");
    return E_UNEXPECTED;
  }
  _begun = true;
  return S_OK;
}

// The write methods all end here, which keeps the order rule in one place: an item is taken only
// between BeginStream and EndStream. The byte count covers values only, without tags or lengths.
HRESULT VelOmyExchangeItems::_Keep(VelComSidlItem item, size_t bytes) {
  if (!_begun) {
    __OmyAssertionFailed(kReportFile, __LINE__);
    return E_UNEXPECTED;
  }
  if (_ended) {
    __OmyAssertionFailed(kReportFile, __LINE__);
    return E_UNEXPECTED;
  }
  _items.push_back(std::move(item));
  _valueBytes += bytes;
  return S_OK;
}

HRESULT VelOmyExchangeItems::WriteDouble(double value) {
  return _Keep(VelComSidlItem::Double(value), 8);
}

HRESULT VelOmyExchangeItems::WriteInt(int value) { return _Keep(VelComSidlItem::Int(value), 4); }

HRESULT VelOmyExchangeItems::WriteString(const VelUnicodeString& value) {
  return _Keep(VelComSidlItem::String(value.GetUTF8()), value.GetUTF8().size());
}

HRESULT VelOmyExchangeItems::WriteBinary(const char* data, int length) {
  if (length < 0) {
    __OmyAssertionFailed(kReportFile, __LINE__);
    return E_INVALIDARG;
  }
  if (length > 0 && !data) {
    __OmyAssertionFailed(kReportFile, __LINE__);
    return E_INVALIDARG;
  }
  if (!_begun) {
    __OmyAssertionFailed(kReportFile, __LINE__);
    return E_UNEXPECTED;
  }
  if (_ended) {
    __OmyAssertionFailed(kReportFile, __LINE__);
    return E_UNEXPECTED;
  }
  // An empty binary is kept as an item of its own. Its data may be null, so no string is built
  // from the pointer then.
  return _Keep(VelComSidlItem::Binary(length ? std::string(data, size_t(length)) : std::string()), size_t(length));
}

HRESULT VelOmyExchangeItems::EndStream() {
  if (!_begun) {
    __OmyAssertionFailed(kReportFile, __LINE__);
    return E_UNEXPECTED;
  }
  if (_ended) {
    __OmyAssertionFailed(kReportFile, __LINE__);
    return E_UNEXPECTED;
  }
  // Set before the hook runs, so that a hook that writes to this holder or ends it again is
  // refused. The hook's result becomes the writer's result.
  _ended = true;
  return _onEnd ? _onEnd(*this) : S_OK;
}

// Returns how many leading items form the header, or 0 when the list does not start with a whole
// one; callers then compare from the first item. Kind 2 with count 1 means 1 + 4 = 5 further
// items, so the result is 7 if items 2 to 6 are all strings or binaries.
size_t VelOmyExchangeItems::HeaderLengthOf(const VelComSidlMessage& items) {
  if (items.size() < 2 || items[0].kind != VelComSidlIntItem || items[1].kind != VelComSidlIntItem)
    return 0;
  const int32_t kind = items[0].intValue;
  if (kind < 1 || kind > 3) return 0;
  // Kinds 2 and 3 carry four items more than their count says; a count that
  // leaves none ends the header with the count itself.
  const int64_t counted = kind < 2 ? int64_t(items[1].intValue) : int64_t(items[1].intValue) + 4;
  if (counted <= 0) return 2;
  // The count is positive here and the list has at least two items, so neither the cast nor the
  // subtraction can wrap.
  if (uint64_t(counted) > items.size() - 2) return 0;  // cut short: no whole header
  for (size_t i = 2; i < 2 + size_t(counted); ++i)
    if (items[i].kind != VelComSidlStringItem && items[i].kind != VelComSidlBinaryItem) return 0;
  return 2 + size_t(counted);
}

std::string VelOmyExchangeItems::Describe(const VelComSidlItem& item) {
  char number[64];
  switch (item.kind) {
    case VelComSidlDoubleItem:
      // Seventeen significant digits tell any two different finite doubles apart, so a reported
      // difference is visible in the text.
      std::snprintf(number, sizeof number, "double %.17g", item.doubleValue);
      return number;
    case VelComSidlIntItem:
      std::snprintf(number, sizeof number, "int %d", int(item.intValue));
      return number;
    case VelComSidlStringItem:
    case VelComSidlBinaryItem: {
      // A short, printable preview: a recording's bytes may be anything.
      constexpr size_t kPreview = 48;
      std::string text = item.kind == VelComSidlStringItem ? "string " : "binary ";
      text += std::to_string(item.bytes.size()) + " bytes \"";
      for (size_t i = 0; i < item.bytes.size() && i < kPreview; ++i) {
        const unsigned char c = static_cast<unsigned char>(item.bytes[i]);
        // Quotes and backslashes are escaped too, so that the closing quote and the \x codes stay
        // unambiguous.
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
          text += char(c);
        } else {
          std::snprintf(number, sizeof number, "\\x%02x", c);
          text += number;
        }
      }
      if (item.bytes.size() > kPreview) text += "...";
      return text + "\"";
    }
  }
  return "item of unknown kind";
}

// The result counts from the end of each side's own header, and -1 means equal bodies. When one
// body is the start of the other, the shorter length is the answer: bodies of 3 and 5 items that
// agree on the first three give 3.
long VelOmyExchangeItems::FirstDifference(const VelComSidlMessage& a, size_t aSkip,
                                          const VelComSidlMessage& b, size_t bSkip) {
  const size_t aBody = a.size() > aSkip ? a.size() - aSkip : 0;
  const size_t bBody = b.size() > bSkip ? b.size() - bSkip : 0;
  const size_t common = aBody < bBody ? aBody : bBody;
  for (size_t i = 0; i < common; ++i)
    if (!(a[aSkip + i] == b[bSkip + i])) return long(i);
  return aBody == bBody ? -1 : long(common);
}

HRESULT VelOmyExchangeItems::WriteAll(VelIComSidlOutputStream* out,
                                      const VelComSidlMessage& items) {
  HRESULT hr = out->BeginStream();
  for (size_t i = 0; SUCCEEDED(hr) && i < items.size(); ++i) {
    const VelComSidlItem& item = items[i];
    switch (item.kind) {
      case VelComSidlDoubleItem:
        hr = out->WriteDouble(item.doubleValue);
        break;
      case VelComSidlIntItem:
        hr = out->WriteInt(item.intValue);
        break;
      case VelComSidlStringItem:
        hr = out->WriteString(VelUnicodeString(item.bytes));
        break;
      case VelComSidlBinaryItem:
        hr = out->WriteBinary(item.bytes.data(), int(item.bytes.size()));
        break;
    }
  }
  // After a failed write the stream is left without EndStream, so the receiver does not take a
  // partial list for a complete one.
  if (FAILED(hr)) return hr;
  return out->EndStream();
}
