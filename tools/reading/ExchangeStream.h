// A recording read as exchanges in the order of the file, in memory that
// does not grow with the number of exchanges: the streams of "Messages" are
// listed one at a time, and the sides of one exchange (which a recorder
// stores one after the other) are gathered in a window of the last
// kWindow exchanges begun. An exchange is given once it has its query and
// its answer and a stream of another exchange came after it, or when it
// falls out of the window, or at the end; exchanges come in the order their
// first stream was stored, as ExchangeIndex lists them. Sides stored more
// than kWindow exchanges apart make two exchanges of the same key. Log-info
// streams and streams of other names are given as they come. Each exchange
// carries its timing when the recording keeps it.
#ifndef ExchangeStream_h
#define ExchangeStream_h

#include <deque>
#include <string>

#include "ElementLister.h"
#include "ExchangeIndex.h"
#include "ExchangeTiming.h"
#include "RecordingFile.h"

class ExchangeStream {
 public:
  static constexpr size_t kWindow = 256;
  enum class Step { Exchange, Stream, End, Failed };

  // Reads the "Messages" storage of `file`, which must be open.
  explicit ExchangeStream(const RecordingFile& file);

  // The next exchange (Step::Exchange, in `exchange`) or log-info or other
  // stream (Step::Stream, in `entry`); End after the last; Failed when the
  // list of streams cannot be read on (Reason() says why; what came before
  // stands).
  Step Next(Exchange& exchange, StreamEntry& entry);
  const std::string& Reason() const { return _reason; }

 private:
  bool _Ready() const;

  const RecordingFile& _file;
  ElementLister _lister;
  ExchangeTimingReader _timing;
  std::deque<Exchange> _pending;
  bool _listed = false;  // the list is read to its end (or failed)
  bool _failed = false;
  std::string _reason;
};

#endif
