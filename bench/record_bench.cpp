// The typed record against its peers. Each workload is written as a typed
// record through the output stream contract into a storage stream held in
// memory, and read back item by item through the input stream contract.
// Next to it, in the same run: msgpack-c++'s packer and unpacker, protobuf's
// CodedOutputStream and CodedInputStream, and the floor, a hand-written loop
// that stores each tag and payload with memcpy (for a binary, one memcpy of
// its bytes). Peers and floor write into and read from 64-byte-aligned
// memory; every reader delivers into reused destinations (one int or double,
// one string, one output buffer). A second floor, "call", is the least any
// stream behind the contracts can cost: the same loop behind one virtual
// call per item (the contracts' price), its cursor kept in the object, with
// nothing of ours in it. After the runs a table gives items and bytes (of
// payload) per second and our time over each peer's and the floors'.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <msgpack.hpp>

#include "TessalineStreamFactory.h"
#include "VelOmyStreamHandler.h"

namespace {

// --- workloads ---

enum Kind : char { kInt, kDouble, kString, kBinary };

// Items are kept by kind: kinds gives the order, and the values of a kind lie in its own vector in
// the order they are met. The number of kInt entries has to equal ints.size(), and likewise for
// doubles and strings, or a walk over kinds runs past a vector's end. All binary items of a
// workload share the one block in binary.
struct Workload {
  std::string name;
  std::vector<Kind> kinds;  // one per item
  std::vector<int> ints;
  std::vector<double> doubles;
  std::vector<std::string> strings;
  std::vector<char> binary;  // one binary item, when there is one
  bool uniform = false;      // all items of kinds[0]
  // Tags, lengths and record marks are left out, so that the bytes per second of all formats have
  // the same base. Capacity also builds on it.
  size_t payload = 0;        // bytes of payload, the same for every format
};

// For kBinary, n has to be 1: kinds and payload grow with n, while the uniform branch of
// WriteItems makes a single Binary call. binaryBytes plays no part for the other kinds.
Workload Uniform(const std::string& name, Kind kind, size_t n, size_t binaryBytes = 0) {
  Workload w;
  w.name = name;
  w.uniform = true;
  w.kinds.assign(n, kind);
  for (size_t i = 0; i < n; ++i) {
    switch (kind) {
      // The product is computed in size_t and cut to 32 bits, which spreads the values over the
      // whole int range with both signs: i = 1 gives -1640531535, i = 2 gives 1013904226. Formats
      // with variable-length integers thus meet long encodings, not just small numbers.
      case kInt: w.ints.push_back(int(i * 2654435761u)); w.payload += 4; break;
      case kDouble: w.doubles.push_back(double(i) * 1.000001 - 3e5); w.payload += 8; break;
      case kString: {
        char s[17];
        // "item-" and 11 digits make 16 characters, and the terminator fills the 17th byte of s. i
        // = 42 gives "item-00000000042". The fixed 16 below relies on i having at most 11 digits.
        std::snprintf(s, sizeof s, "item-%011zu", i);
        w.strings.emplace_back(s, 16);
        w.payload += 16;
        break;
      }
      case kBinary:
        w.binary.resize(binaryBytes);
        // The char cast keeps the low 8 bits: b = 2 gives 269, stored as 13. As 131 is odd, 256
        // consecutive bytes take 256 different values.
        for (size_t b = 0; b < binaryBytes; ++b) w.binary[b] = char(b * 131 + 7);
        w.payload += binaryBytes;
        break;
    }
  }
  return w;
}

// One query of a session: 8 ints, 6 doubles, 5 short strings, 256 bytes of binary.
Workload Exchange() {
  // The payload comes to 377 bytes: 8 * 4 for the ints, 6 * 8 for the doubles, 41 for the texts
  // and 256 for the binary.
  Workload w;
  w.name = "exchange20";
  const Kind order[20] = {kInt,    kInt,    kString, kInt,    kDouble, kString, kInt,
                          kDouble, kDouble, kString, kInt,    kInt,    kDouble, kString,
                          kBinary, kDouble, kInt,    kString, kDouble, kInt};
  const char* texts[5] = {"SessionOpen", "PLM.Query", "user42", "ENOVIA", "part/4711"};
  // Index of the next text. order must hold no more kString entries than texts has elements, five
  // of each at present.
  int s = 0;
  for (Kind k : order) {
    w.kinds.push_back(k);
    switch (k) {
      // The size is read before the push, so the values run -3, 997, 1997 up to 6997. The negative
      // one makes the peers take their path for negative integers too.
      case kInt: w.ints.push_back(int(w.ints.size()) * 1000 - 3); w.payload += 4; break;
      case kDouble: w.doubles.push_back(0.25 * double(w.doubles.size()) + 1e-3); w.payload += 8; break;
      case kString: w.strings.emplace_back(texts[s++]); w.payload += w.strings.back().size(); break;
      case kBinary:
        w.binary.resize(256);
        for (size_t b = 0; b < 256; ++b) w.binary[b] = char(b);
        w.payload += 256;
        break;
    }
  }
  return w;
}

const std::vector<Workload>& Workloads() {
  // Built on the first call and kept until the program ends. Register hands out pointers to these
  // elements, so the vector must not be changed or rebuilt afterwards.
  static const std::vector<Workload> all = {
      Exchange(),
      Uniform("ints1M", kInt, 1000000),
      Uniform("doubles1M", kDouble, 1000000),
      Uniform("strings1M", kString, 1000000),
      Uniform("binary64K", kBinary, 1, 64 * 1024),
      Uniform("binary1M", kBinary, 1, 1024 * 1024),
  };
  return all;
}

// 64-byte-aligned memory for the peers, the floor and every reader's output.
struct AlignedBuffer {
  explicit AlignedBuffer(size_t size) : size(size) {
    // aligned_alloc wants a size that is a multiple of the alignment, hence the rounding up: 100
    // bytes become 128. The size member keeps the unrounded value.
    data = static_cast<char*>(std::aligned_alloc(64, (size + 63) / 64 * 64));
    // Writing to the memory here makes the system supply its pages now, before a timed loop,
    // instead of during the first iteration.
    std::memset(data, 0, size);
  }
  ~AlignedBuffer() { std::free(data); }
  // The destructor frees data, so a copy would free the same block twice.
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;
  char* data;
  size_t size;
};

// An upper bound for the formats written into an AlignedBuffer: 20 bytes per item for tag and
// length, and 64 for the marks around a record. The largest extra is protobuf's negative int, 11
// bytes for 4 of payload. For exchange20 this gives 20 * 20 + 377 + 64 = 841. FloorWriter makes no
// check of its own and depends on this bound.
size_t Capacity(const Workload& w) { return w.kinds.size() * 20 + w.payload + 64; }

// Walks a workload's items, calling the writer's operation of each kind.
template <class Writer>
void WriteItems(Writer& out, const Workload& w) {
  // The kind is tested once, outside the loop, so that a uniform run times the writer and not a
  // switch per item. It reads kinds[0], so a uniform workload must have at least one item.
  if (w.uniform) {
    switch (w.kinds[0]) {
      case kInt: for (int v : w.ints) out.Int(v); return;
      case kDouble: for (double v : w.doubles) out.Double(v); return;
      case kString: for (const std::string& v : w.strings) out.String(v); return;
      case kBinary: out.Binary(w.binary.data(), w.binary.size()); return;
    }
  }
  // One cursor per kind, since each vector holds just its own kind's values. Binary needs none, as
  // its items share one block.
  size_t i = 0, d = 0, s = 0;
  for (Kind k : w.kinds) {
    switch (k) {
      case kInt: out.Int(w.ints[i++]); break;
      case kDouble: out.Double(w.doubles[d++]); break;
      case kString: out.String(w.strings[s++]); break;
      case kBinary: out.Binary(w.binary.data(), w.binary.size()); break;
    }
  }
}

// Reads the items back; the reader answers false on a failure. Sums and the
// last string are kept so that nothing is optimised away, and checked once.
struct ReadResult {
  long long ints = 0;
  double doubles = 0;
  size_t stringBytes = 0;
  size_t binaryBytes = 0;
  // Combined with &= by the readers, so one failed item keeps it false for the rest of the pass.
  bool ok = true;
};

template <class Reader>
ReadResult ReadItems(Reader& in, const Workload& w, char* binaryOut) {
  ReadResult r;
  int iv = 0;
  double dv = 0;
  // A failure does not end the pass: the remaining items are still asked for, and iv or dv is
  // added with whatever it holds. The sums mean something only while ok is true, which Same tests
  // first.
  auto one = [&](Kind k) {
    switch (k) {
      case kInt: r.ok &= in.Int(iv); r.ints += iv; break;
      case kDouble: r.ok &= in.Double(dv); r.doubles += dv; break;
      case kString: r.ok &= in.String(); r.stringBytes += in.LastStringSize(); break;
      case kBinary: {
        size_t n = 0;
        // The capacity passed is the exact size of the expected item, so a longer one is refused
        // by the reader instead of being written past it. n starts at 0 so that a refusal adds
        // nothing.
        r.ok &= in.Binary(binaryOut, w.binary.size(), &n);
        r.binaryBytes += n;
        break;
      }
    }
  };
  if (w.uniform) {
    Kind k = w.kinds[0];
    for (size_t i = 0, n = w.kinds.size(); i < n; ++i) one(k);
  } else {
    for (Kind k : w.kinds) one(k);
  }
  return r;
}

ReadResult Expected(const Workload& w) {
  ReadResult r;
  for (int v : w.ints) r.ints += v;
  // Added in the order ReadItems adds them. Rounding depends on that order, and Same compares the
  // two sums with ==.
  for (double v : w.doubles) r.doubles += v;
  for (const std::string& s : w.strings) r.stringBytes += s.size();
  for (Kind k : w.kinds) r.binaryBytes += k == kBinary ? w.binary.size() : 0;
  return r;
}

// The doubles can be compared exactly because both sides start at 0 and add the same values in the
// same order. A format that lost even a last bit of a value could show up here.
bool Same(const ReadResult& a, const ReadResult& b) {
  return a.ok && b.ok && a.ints == b.ints && a.doubles == b.doubles &&
         a.stringBytes == b.stringBytes && a.binaryBytes == b.binaryBytes;
}

// Gives the library totals over all iterations; it turns them into the counters items_per_second
// and bytes_per_second, which RatioReporter looks up by those names.
void Count(benchmark::State& state, const Workload& w) {
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(w.kinds.size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.payload));
}

// --- ours: the typed record through the stream contracts ---

// The callers of the contract keep their strings as VelUnicodeString, made
// before the run as the peers' std::string are.
struct OursWriter {
  VelIComSidlOutputStream* out;
  // Must hold the workload's strings in the same order: String ignores its argument and takes the
  // next element from here, which keeps the conversion out of the timed loop.
  const std::vector<VelUnicodeString>* texts;
  // Starts at 0 and is not reset, so one writer serves one pass. WriteOurs makes a new one for
  // each record.
  size_t next = 0;
  // Results are joined with |, which avoids a branch per item. The value stays S_OK, that is 0,
  // just when all calls answered S_OK; otherwise it tells that something went wrong, but is not
  // itself a usable error code.
  HRESULT bad = S_OK;
  void Int(int v) { bad |= out->WriteInt(v); }
  void Double(double v) { bad |= out->WriteDouble(v); }
  void String(const std::string&) { bad |= out->WriteString((*texts)[next++]); }
  void Binary(const char* p, size_t n) { bad |= out->WriteBinary(p, int(n)); }
};

struct OursReader {
  // Borrowed: the benchmark that sets it keeps the stream alive and releases it. The same reader
  // serves our stream and the call floor's.
  VelIComSidlInputStream* in = nullptr;
  VelUnicodeString text;
  bool Int(int& v) { return SUCCEEDED(in->ReadInt(v)); }
  bool Double(double& v) { return SUCCEEDED(in->ReadDouble(v)); }
  bool String() { return SUCCEEDED(in->ReadString(text)); }
  // Has to agree with the size of the std::string the text was made from, since Expected adds
  // those sizes.
  size_t LastStringSize() const { return text.GetLengthInByte(); }
  bool Binary(char* out, size_t capacity, size_t* n) {
    // A reader loops until S_FALSE, the end of the item.
    unsigned int count = 0;
    *n = 0;
    for (;;) {
      // Each call is offered the room that is left behind the bytes already delivered. An item may
      // come in several parts, and count tells the size of the latest.
      HRESULT hr = in->ReadBinary(out + *n, unsigned(capacity - *n), &count);
      if (FAILED(hr)) return false;
      *n += count;
      // Tested after count has been added, because the call that answers S_FALSE may carry bytes
      // too. The loop ends on this or on a failure, so a stream has to give one of them when the
      // item is done.
      if (hr == S_FALSE) return true;
    }
  }
};

std::vector<VelUnicodeString> Texts(const Workload& w) {
  return std::vector<VelUnicodeString>(w.strings.begin(), w.strings.end());
}

// Writes one whole record, from BeginStream to EndStream. It is the common path of our stream and
// the call floor, so their times differ by what lies behind the contract. bad is added to, not
// reset, and thus covers all passes of a run.
void WriteOurs(VelIComSidlOutputStream* out, const Workload& w,
               const std::vector<VelUnicodeString>& texts, HRESULT& bad) {
  OursWriter writer{out, &texts};
  bad |= out->BeginStream();
  WriteItems(writer, w);
  bad |= out->EndStream();
  bad |= writer.bad;
}

void BM_OursWrite(benchmark::State& state, const Workload* w) {
  VelOmyStreamHandler* stream = new VelOmyStreamHandler();
  VelIComSidlOutputStream_var out = TessalineStreamFactory::CreateOutputStreamToVelStream(stream);
  std::vector<VelUnicodeString> texts = Texts(*w);
  HRESULT bad = S_OK;
  WriteOurs(out.GetPointer(), *w, texts, bad);  // the stream's memory is in place from here on
  for (auto _ : state) {
    WriteOurs(out.GetPointer(), *w, texts, bad);
    benchmark::ClobberMemory();
  }
  // Checked once after the loop, which suffices because bad keeps any failure. A skipped run is
  // left out of the ratio table.
  if (bad != S_OK) state.SkipWithError("a write failed");
  Count(state, *w);
  // The contract object is let go before the handler it writes into, whose own reference is given
  // up last.
  out = nullptr;
  stream->Release();
}

void BM_OursRead(benchmark::State& state, const Workload* w) {
  VelOmyStreamHandler* stream = new VelOmyStreamHandler();
  std::vector<VelUnicodeString> texts = Texts(*w);
  HRESULT bad = S_OK;
  // The temporary lives to the end of this statement, so its pointer holds for the whole write,
  // and it is gone before the input stream is made on the same handler.
  WriteOurs(TessalineStreamFactory::CreateOutputStreamToVelStream(stream).GetPointer(), *w, texts, bad);
  VelIComSidlInputStream_var in = TessalineStreamFactory::CreateInputStreamFromVelStream(stream);
  // The extra 64 bytes keep the size above zero for workloads that have no binary.
  AlignedBuffer binary(w->binary.size() + 64);
  OursReader reader;
  reader.in = in.GetPointer();
  ReadResult r;
  for (auto _ : state) {
    // Starts the same record over for each pass; without it the second pass would begin where the
    // first one ended.
    in->BeginStream();
    r = ReadItems(reader, *w, binary.data);
    // Compared with S_OK and not tested with SUCCEEDED, so that S_FALSE counts as a failed pass as
    // well.
    r.ok &= in->EndStream() == S_OK;
    benchmark::DoNotOptimize(r);
  }
  // r holds the last pass alone, so the check costs nothing inside the timed loop.
  if (bad != S_OK || !Same(r, Expected(*w))) state.SkipWithError("the record did not read back");
  Count(state, *w);
  in = nullptr;
  stream->Release();
}

// --- msgpack-c++ ---

// The packer's sink: appends into aligned memory.
struct MsgpackSink {
  char* base;
  char* p;
  char* end;
  // The one operation msgpack::packer asks of its stream, called for headers and bodies alike. The
  // room left is compared with n before p moves, so p does not go beyond end.
  void write(const char* data, size_t n) {
    if (size_t(end - p) < n) throw std::length_error("msgpack sink full");
    std::memcpy(p, data, n);
    p += n;
  }
};

struct MsgpackWriter {
  msgpack::packer<MsgpackSink>* pk;
  void Int(int v) { pk->pack_int(v); }
  void Double(double v) { pk->pack_double(v); }
  void String(const std::string& v) {
    // Header and body are two calls, and the length announced here must be the number of bytes the
    // body call appends, or the reader takes text for the next item's header.
    pk->pack_str(uint32_t(v.size()));
    pk->pack_str_body(v.data(), uint32_t(v.size()));
  }
  void Binary(const char* p, size_t n) {
    pk->pack_bin(uint32_t(n));
    pk->pack_bin_body(p, uint32_t(n));
  }
};

// Strings and binaries are referenced in place, not copied into the zone:
// the peer's fastest way.
bool ReferenceAll(msgpack::type::object_type, std::size_t, void*) { return true; }

// Takes one object per call from a buffer it does not own. With ReferenceAll, strings and binaries
// point into data, so the buffer must outlive the objects.
struct MsgpackReader {
  const char* data = nullptr;
  size_t size = 0;
  // unpack moves it past the object it decoded, which is how Next goes from item to item. It has
  // to be set back to 0 before each pass.
  size_t offset = 0;
  msgpack::zone zone;
  std::string text;
  bool referenced = false;
  msgpack::object Next() {
    return msgpack::unpack(zone, data, size, offset, referenced, &ReferenceAll, nullptr,
                           msgpack::unpack_limit());
  }
  // msgpack splits integers by sign: 997 arrives as POSITIVE_INTEGER in u64, -3 as
  // NEGATIVE_INTEGER in i64. Both have to be accepted to get the workload's ints back.
  bool Int(int& v) {
    msgpack::object o = Next();
    if (o.type == msgpack::type::POSITIVE_INTEGER) {
      v = int(o.via.u64);
      return true;
    }
    if (o.type == msgpack::type::NEGATIVE_INTEGER) {
      v = int(o.via.i64);
      return true;
    }
    return false;
  }
  bool Double(double& v) {
    // msgpack-c packs a double that holds an integer as an integer.
    msgpack::object o = Next();
    switch (o.type) {
      case msgpack::type::FLOAT64: v = o.via.f64; return true;
      case msgpack::type::POSITIVE_INTEGER: v = double(o.via.u64); return true;
      // The first value of doubles1M, 0 * 1.000001 - 3e5 = -300000, comes this way.
      case msgpack::type::NEGATIVE_INTEGER: v = double(o.via.i64); return true;
      default: return false;
    }
  }
  bool String() {
    msgpack::object o = Next();
    if (o.type != msgpack::type::STR) return false;
    // Copies the referenced bytes into the reused string, so that this reader delivers its text as
    // the others do.
    text.assign(o.via.str.ptr, o.via.str.size);
    return true;
  }
  size_t LastStringSize() const { return text.size(); }
  bool Binary(char* out, size_t capacity, size_t* n) {
    msgpack::object o = Next();
    if (o.type != msgpack::type::BIN || o.via.bin.size > capacity) return false;
    std::memcpy(out, o.via.bin.ptr, o.via.bin.size);
    *n = o.via.bin.size;
    return true;
  }
};

size_t WriteMsgpack(char* base, size_t capacity, const Workload& w) {
  // The packer keeps a reference to this sink, so sink.p has moved on when WriteItems returns, and
  // its distance from base is the size of the record.
  MsgpackSink sink{base, base, base + capacity};
  msgpack::packer<MsgpackSink> pk(sink);
  MsgpackWriter writer{&pk};
  WriteItems(writer, w);
  return size_t(sink.p - base);
}

void BM_MsgpackWrite(benchmark::State& state, const Workload* w) {
  AlignedBuffer sink(Capacity(*w));
  for (auto _ : state) {
    benchmark::DoNotOptimize(WriteMsgpack(sink.data, sink.size, *w));
    benchmark::ClobberMemory();
  }
  Count(state, *w);
}

void BM_MsgpackRead(benchmark::State& state, const Workload* w) {
  AlignedBuffer source(Capacity(*w));
  size_t size = WriteMsgpack(source.data, source.size, *w);
  AlignedBuffer binary(w->binary.size() + 64);
  ReadResult r;
  MsgpackReader reader;  // its zone and string are reused, as ours are
  reader.data = source.data;
  reader.size = size;
  // unpack reports malformed or truncated input by throwing. The run is then marked as skipped,
  // and the comparison below is passed over because r is incomplete.
  try {
    for (auto _ : state) {
      reader.offset = 0;
      r = ReadItems(reader, *w, binary.data);
      benchmark::DoNotOptimize(r);
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  if (!Same(r, Expected(*w))) state.SkipWithError("msgpack did not read back");
  Count(state, *w);
}

// --- protobuf's coded streams (no generated code) ---

namespace pbio = google::protobuf::io;
// A protobuf tag is the field number shifted left by 3, with the wire type in the low bits: these
// are 8, 17, 26 and 34. All are below 128 and so take one byte in the stream.
constexpr uint32_t kTagInt = (1 << 3) | 0;     // varint
constexpr uint32_t kTagDouble = (2 << 3) | 1;  // fixed64
constexpr uint32_t kTagString = (3 << 3) | 2;  // length-delimited
constexpr uint32_t kTagBinary = (4 << 3) | 2;

struct ProtobufWriter {
  pbio::CodedOutputStream* out;
  void Int(int v) {
    out->WriteTag(kTagInt);
    // A negative int is extended to 64 bits and takes 10 bytes, as protobuf's int32 does: -3 needs
    // 11 with its tag, while 997 needs 3.
    out->WriteVarint32SignExtended(v);
  }
  void Double(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    out->WriteTag(kTagDouble);
    out->WriteLittleEndian64(bits);
  }
  void String(const std::string& v) {
    out->WriteTag(kTagString);
    out->WriteVarint32(uint32_t(v.size()));
    out->WriteRaw(v.data(), int(v.size()));
  }
  void Binary(const char* p, size_t n) {
    out->WriteTag(kTagBinary);
    out->WriteVarint32(uint32_t(n));
    out->WriteRaw(p, int(n));
  }
};

struct ProtobufReader {
  pbio::CodedInputStream* in = nullptr;
  std::string text;
  bool Int(int& v) {
    uint32_t raw;
    // ReadVarint32 consumes all 10 bytes of a negative value and keeps the low 32 bits, so the
    // cast below yields the original int.
    if (in->ReadTag() != kTagInt || !in->ReadVarint32(&raw)) return false;
    v = int(raw);
    return true;
  }
  bool Double(double& v) {
    uint64_t bits;
    if (in->ReadTag() != kTagDouble || !in->ReadLittleEndian64(&bits)) return false;
    std::memcpy(&v, &bits, 8);
    return true;
  }
  bool String() {
    uint32_t n;
    // The order of the && operands is the order of the parts in the stream; a failure stops the
    // chain, so n is not used before it has been read.
    return in->ReadTag() == kTagString && in->ReadVarint32(&n) && in->ReadString(&text, int(n));
  }
  size_t LastStringSize() const { return text.size(); }
  bool Binary(char* out, size_t capacity, size_t* n) {
    uint32_t size;
    // The size is held against the capacity before a byte is copied to out.
    if (in->ReadTag() != kTagBinary || !in->ReadVarint32(&size) || size > capacity) return false;
    *n = size;
    return in->ReadRaw(out, int(size));
  }
};

size_t WriteProtobuf(char* base, size_t capacity, const Workload& w) {
  pbio::ArrayOutputStream array(base, int(capacity));
  size_t written;
  {
    // The inner scope ends the coded stream before the array stream it points to. Trim and
    // ByteCount have to be called while it is still alive.
    pbio::CodedOutputStream out(&array);
    ProtobufWriter writer{&out};
    WriteItems(writer, w);
    out.Trim();
    written = size_t(out.ByteCount());
  }
  return written;
}

void BM_ProtobufWrite(benchmark::State& state, const Workload* w) {
  AlignedBuffer sink(Capacity(*w));
  for (auto _ : state) {
    benchmark::DoNotOptimize(WriteProtobuf(sink.data, sink.size, *w));
    benchmark::ClobberMemory();
  }
  Count(state, *w);
}

void BM_ProtobufRead(benchmark::State& state, const Workload* w) {
  AlignedBuffer source(Capacity(*w));
  size_t size = WriteProtobuf(source.data, source.size, *w);
  AlignedBuffer binary(w->binary.size() + 64);
  ReadResult r;
  ProtobufReader reader;
  for (auto _ : state) {
    // Both streams only move forward, so a pass needs new ones over the same bytes. The reader
    // stays, and with it the memory of its string.
    pbio::ArrayInputStream array(source.data, int(size));
    pbio::CodedInputStream in(&array);
    reader.in = &in;
    r = ReadItems(reader, *w, binary.data);
    benchmark::DoNotOptimize(r);
  }
  if (!Same(r, Expected(*w))) state.SkipWithError("protobuf did not read back");
  Count(state, *w);
}

// --- the floor: tag and payload stored with memcpy ---

struct FloorWriter {
  // Cursor into memory the caller has sized with Capacity; no operation here checks for room. Each
  // puts a one-byte tag at p, the value behind it, and moves p past both.
  char* p;
  void Int(int v) {
    *p = 2;
    std::memcpy(p + 1, &v, 4);
    p += 5;
  }
  void Double(double v) {
    *p = 1;
    std::memcpy(p + 1, &v, 8);
    p += 9;
  }
  void String(const std::string& v) {
    // The length field has 16 bits, so a text may have at most 65535 bytes; the longest in these
    // workloads has 16 and takes 3 + 16 = 19 bytes.
    uint16_t n = uint16_t(v.size());
    *p = 3;
    std::memcpy(p + 1, &n, 2);
    std::memcpy(p + 3, v.data(), n);
    p += 3 + n;
  }
  void Binary(const char* data, size_t n) {
    int32_t count = int32_t(n);
    *p = 4;
    // A binary's length takes 4 bytes where a string's takes 2, so the 256 bytes of exchange20
    // become 261. memcpy is used because p + 1 need not be aligned for an int32_t.
    std::memcpy(p + 1, &count, 4);
    std::memcpy(p + 5, data, n);
    p += 5 + n;
  }
};

struct FloorReader {
  const char* p = nullptr;
  std::string text;
  bool Int(int& v) {
    // On a wrong tag p stays where it is. The caller learns of it through the result and must have
    // placed p on an item's tag.
    if (*p != 2) return false;
    std::memcpy(&v, p + 1, 4);
    p += 5;
    return true;
  }
  bool Double(double& v) {
    if (*p != 1) return false;
    std::memcpy(&v, p + 1, 8);
    p += 9;
    return true;
  }
  bool String() {
    uint16_t n;
    if (*p != 3) return false;
    std::memcpy(&n, p + 1, 2);
    text.assign(p + 3, n);
    p += 3 + n;
    return true;
  }
  size_t LastStringSize() const { return text.size(); }
  bool Binary(char* out, size_t capacity, size_t* n) {
    int32_t count;
    if (*p != 4) return false;
    std::memcpy(&count, p + 1, 4);
    if (count < 0 || size_t(count) > capacity) return false;
    std::memcpy(out, p + 5, size_t(count));
    *n = size_t(count);
    p += 5 + count;
    return true;
  }
};

// A binary workload's floor is one memcpy of the bytes; others are records.
size_t WriteFloor(char* base, const Workload& w) {
  // Here the bytes stand alone, without marks, tag or length. BM_FloorRead makes the same test for
  // rawBinary; the two must be changed together, or it would read one layout as the other.
  if (w.uniform && w.kinds[0] == kBinary) {
    std::memcpy(base, w.binary.data(), w.binary.size());
    return w.binary.size();
  }
  // For exchange20 the record has 413 bytes: 1 for the opening mark, 40 for ints, 54 for doubles,
  // 56 for strings, 261 for the binary and 1 for the closing mark.
  FloorWriter writer{base};
  *writer.p++ = 'L';
  WriteItems(writer, w);
  *writer.p++ = 5;
  return size_t(writer.p - base);
}

void BM_FloorWrite(benchmark::State& state, const Workload* w) {
  AlignedBuffer sink(Capacity(*w));
  for (auto _ : state) {
    benchmark::DoNotOptimize(WriteFloor(sink.data, *w));
    benchmark::ClobberMemory();
  }
  Count(state, *w);
}

void BM_FloorRead(benchmark::State& state, const Workload* w) {
  AlignedBuffer source(Capacity(*w));
  WriteFloor(source.data, *w);
  AlignedBuffer binary(w->binary.size() + 64);
  bool rawBinary = w->uniform && w->kinds[0] == kBinary;
  ReadResult r;
  FloorReader reader;
  for (auto _ : state) {
    if (rawBinary) {
      std::memcpy(binary.data, source.data, w->binary.size());
      // Reset so that ok is true and the other sums are 0, as Expected has them for a workload
      // made of one binary.
      r = ReadResult();
      r.binaryBytes = w->binary.size();
    } else {
      // Skips the opening mark, since ReadItems expects p on the first item's tag.
      reader.p = source.data + 1;
      r = ReadItems(reader, *w, binary.data);
      // After the last item p must rest on the closing mark; an item read with a wrong length
      // would leave it elsewhere.
      r.ok &= *reader.p == 5;
    }
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  if (!Same(r, Expected(*w))) state.SkipWithError("the floor did not read back");
  Count(state, *w);
}

// --- the call floor: the floor's loop behind the stream contracts ---

// Writes the record into aligned memory through the output contract, its
// cursor in the object: what one virtual call per item costs by itself.
class CallFloorOutput : public VelIComSidlOutputStream {
 public:
  CallFloorOutput(char* base, size_t size) : _base(base), _end(base + size) {}
  // Has to come before any write, as _p is null until then. It also rewinds, so repeated passes
  // overwrite the same memory.
  HRESULT BeginStream() override {
    _p = _base;
    *_p++ = 'L';
    return S_OK;
  }
  HRESULT WriteDouble(double v) override {
    // Tag and value need 9 bytes. Unlike FloorWriter, this class checks the room for each item and
    // answers E_FAIL with the cursor unmoved.
    if (_end - _p < 9) return E_FAIL;
    *_p = 1;
    std::memcpy(_p + 1, &v, 8);
    _p += 9;
    return S_OK;
  }
  HRESULT WriteInt(int v) override {
    if (_end - _p < 5) return E_FAIL;
    *_p = 2;
    std::memcpy(_p + 1, &v, 4);
    _p += 5;
    return S_OK;
  }
  HRESULT WriteString(const VelUnicodeString& value) override {
    const std::string& v = value.GetUTF8();
    // Both tests come before anything is stored: the first makes the cast to 16 bits lossless, the
    // second counts the 3 bytes of tag and length.
    if (v.size() > 0xFFFF || size_t(_end - _p) < 3 + v.size()) return E_FAIL;
    uint16_t n = uint16_t(v.size());
    *_p = 3;
    std::memcpy(_p + 1, &n, 2);
    std::memcpy(_p + 3, v.data(), n);
    _p += 3 + n;
    return S_OK;
  }
  HRESULT WriteBinary(const char* data, int length) override {
    // The sign is tested first, because a negative length would turn into a huge number in the
    // conversion to size_t.
    if (length < 0 || size_t(_end - _p) < 5 + size_t(length)) return E_FAIL;
    *_p = 4;
    std::memcpy(_p + 1, &length, 4);
    std::memcpy(_p + 5, data, size_t(length));
    _p += 5 + length;
    return S_OK;
  }
  HRESULT EndStream() override {
    if (_p == _end) return E_FAIL;
    *_p++ = 5;
    return S_OK;
  }

 private:
  char* _base;
  char* _end;
  char* _p = nullptr;
};

// Reads such a record back through the input contract.
class CallFloorInput : public VelIComSidlInputStream {
 public:
  // size is that of the memory, not of the record, so _end may lie well behind the closing mark
  // and GetAvailableBytes counts the rest of the buffer too.
  CallFloorInput(const char* base, size_t size) : _base(base), _end(base + size) {}
  HRESULT BeginStream() override {
    _p = _base + 1;
    return S_OK;
  }
  unsigned int GetAvailableBytes() override { return unsigned(_end - _p); }
  HRESULT ReadDouble(double& v) override {
    if (_end - _p < 9 || *_p != 1) return E_FAIL;
    std::memcpy(&v, _p + 1, 8);
    _p += 9;
    return S_OK;
  }
  HRESULT ReadInt(int& v) override {
    if (_end - _p < 5 || *_p != 2) return E_FAIL;
    std::memcpy(&v, _p + 1, 4);
    _p += 5;
    return S_OK;
  }
  HRESULT ReadString(VelUnicodeString& value) override {
    uint16_t n;
    // Room is checked in two steps: first for the 3 bytes of tag and length, then, once n is
    // known, for the text itself.
    if (_end - _p < 3 || *_p != 3) return E_FAIL;
    std::memcpy(&n, _p + 1, 2);
    if (size_t(_end - _p) < 3 + size_t(n)) return E_FAIL;
    HRESULT hr = value.BuildFromUTF8(_p + 3, n);
    // The cursor passes the item even when building the text failed, so the next read still starts
    // on a tag.
    _p += 3 + n;
    return FAILED(hr) ? hr : S_OK;
  }
  HRESULT ReadBinary(char* out, unsigned int capacity, unsigned int* count) override {
    int32_t n;
    if (_end - _p < 5 || *_p != 4) return E_FAIL;
    std::memcpy(&n, _p + 1, 4);
    if (n < 0 || unsigned(n) > capacity || _end - _p - 5 < n) return E_FAIL;
    std::memcpy(out, _p + 5, size_t(n));
    *count = unsigned(n);
    _p += 5 + n;
    // The item is delivered whole, so the first successful call is also the last one: S_FALSE ends
    // the loop in OursReader::Binary after one round.
    return S_FALSE;
  }
  // Looks at the closing mark without consuming it. S_FALSE says that the cursor is elsewhere,
  // which BM_CallRead counts as a failure.
  HRESULT EndStream() override { return _p < _end && *_p == 5 ? S_OK : S_FALSE; }

 private:
  const char* _base;
  const char* _end;
  const char* _p = nullptr;
};

// Made behind a call the optimiser does not look into, so that the calls
// through the contract stay virtual, as they are for our streams.
__attribute__((noinline, noipa)) VelIComSidlOutputStream* MakeCallFloorOutput(char* base, size_t size) {
  // Ownership passes to the caller, who ends it with Release and not with delete.
  return new CallFloorOutput(base, size);
}
__attribute__((noinline, noipa)) VelIComSidlInputStream* MakeCallFloorInput(const char* base, size_t size) {
  return new CallFloorInput(base, size);
}

void BM_CallWrite(benchmark::State& state, const Workload* w) {
  AlignedBuffer sink(Capacity(*w));
  VelIComSidlOutputStream* out = MakeCallFloorOutput(sink.data, sink.size);
  std::vector<VelUnicodeString> texts = Texts(*w);
  HRESULT bad = S_OK;
  for (auto _ : state) {
    // No untimed pass is needed first: AlignedBuffer has already written to the sink's memory.
    WriteOurs(out, *w, texts, bad);
    benchmark::ClobberMemory();
  }
  if (bad != S_OK) state.SkipWithError("a write failed");
  Count(state, *w);
  out->Release();
}

void BM_CallRead(benchmark::State& state, const Workload* w) {
  AlignedBuffer source(Capacity(*w));
  std::vector<VelUnicodeString> texts = Texts(*w);
  HRESULT bad = S_OK;
  {
    VelIComSidlOutputStream* out = MakeCallFloorOutput(source.data, source.size);
    WriteOurs(out, *w, texts, bad);
    out->Release();
  }
  VelIComSidlInputStream* in = MakeCallFloorInput(source.data, source.size);
  AlignedBuffer binary(w->binary.size() + 64);
  OursReader reader;
  reader.in = in;
  ReadResult r;
  for (auto _ : state) {
    in->BeginStream();
    r = ReadItems(reader, *w, binary.data);
    r.ok &= in->EndStream() == S_OK;
    benchmark::DoNotOptimize(r);
  }
  if (bad != S_OK || !Same(r, Expected(*w))) state.SkipWithError("the call floor did not read back");
  Count(state, *w);
  in->Release();
}

// --- the table of ratios ---

struct Figure {
  double seconds = 0;  // per iteration
  double items = 0, bytes = 0;  // per second
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Failed runs get no figure, so they cannot enter a ratio.
      if (run.error_occurred || run.iterations == 0) continue;
      // With repetitions the library also reports mean, deviation and the like; of these
      // aggregates the median alone is kept.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      Figure f;
      f.seconds = run.real_accumulated_time / double(run.iterations);
      auto items = run.counters.find("items_per_second");
      auto bytes = run.counters.find("bytes_per_second");
      if (items != run.counters.end()) f.items = items->second;
      if (bytes != run.counters.end()) f.bytes = bytes->second;
      std::string name = run.run_name.function_name;  // e.g. "write/ints1M/ours"
      // A later run replaces an earlier one of the same name, so the median, reported after the
      // single repetitions, is what stays.
      figures[name] = f;
    }
  }

  void PrintTable() const {
    std::printf("\n%-11s %-5s %11s %11s %9s %9s %9s %9s %9s\n", "workload", "dir", "items/s",
                "MB/s", "/msgpack", "/protobuf", "/call", "/floor", "floor/us");
    for (const Workload& w : Workloads()) {
      for (const char* dir : {"write", "read"}) {
        // Null when that benchmark was filtered out or failed. The key is put together exactly as
        // Register builds the name; a change to one has to be made in the other.
        auto at = [&](const char* peer) -> const Figure* {
          auto it = figures.find(std::string(dir) + "/" + w.name + "/" + peer);
          return it == figures.end() ? nullptr : &it->second;
        };
        const Figure* ours = at("ours");
        if (!ours) continue;
        // Our time over the peer's: 3 ms against 4 ms gives 0.75. A peer without a figure gives
        // 0.0, which in the table means "not measured".
        auto ratio = [&](const char* peer) {
          const Figure* f = at(peer);
          return f && f->seconds > 0 ? ours->seconds / f->seconds : 0.0;
        };
        double floor = ratio("floor");
        // MB stands for 10^6 bytes. The last column is the inverse of the floor ratio: 1.25 there
        // becomes 0.80 here, and 0 stays 0 to avoid a division by zero.
        std::printf("%-11s %-5s %11.3g %11.1f %9.2f %9.2f %9.2f %9.2f %9.2f\n", w.name.c_str(), dir,
                    ours->items, ours->bytes / 1e6, ratio("msgpack"), ratio("protobuf"), ratio("call"),
                    floor, floor > 0 ? 1.0 / floor : 0.0);
      }
    }
    std::printf("(/peer: our time over the peer's, below 1 is faster; /call: over the floor's loop "
                "behind the contracts' virtual calls; floor/us: our speed as a share of the floor's)\n");
  }

  std::map<std::string, Figure> figures;
};

void Register() {
  using Fn = void (*)(benchmark::State&, const Workload*);
  struct Entry {
    const char* peer;
    Fn write, read;
  } entries[] = {{"ours", BM_OursWrite, BM_OursRead},
                 {"msgpack", BM_MsgpackWrite, BM_MsgpackRead},
                 {"protobuf", BM_ProtobufWrite, BM_ProtobufRead},
                 {"call", BM_CallWrite, BM_CallRead},
                 {"floor", BM_FloorWrite, BM_FloorRead}};
  // The peer is the innermost loop, so the five runs of one workload and direction are registered
  // side by side and are compared under similar conditions. &w stays valid because Workloads
  // returns a static vector.
  for (const Workload& w : Workloads())
    for (const char* dir : {"write", "read"})
      for (const Entry& e : entries) {
        std::string name = std::string(dir) + "/" + w.name + "/" + e.peer;
        // The entries table is local, but just its function pointers are passed on, so it may end
        // with this function.
        benchmark::RegisterBenchmark(name.c_str(), dir[0] == 'w' ? e.write : e.read, &w);
      }
}

}  // namespace

int main(int argc, char** argv) {
  Register();
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the flags it knows from argv; whatever is left is a mistyped option,
  // and the program stops before a long run.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Has to follow the runs, since the reporter gathers its figures while they are reported.
  reporter.PrintTable();
  benchmark::Shutdown();
  return 0;
}
