// Handles on streams; the last handle on a storage stream writes it back.
#include "VelOmyStreamHandler.h"

VelOmyStreamHandler::VelOmyStreamHandler() : _stream(std::make_shared<VelStream>()) {}

VelOmyStreamHandler::VelOmyStreamHandler(std::string bytes)
    : _stream(std::make_shared<VelStream>(std::move(bytes))) {}

VelOmyStreamHandler::VelOmyStreamHandler(std::shared_ptr<VelStream> stream)
    : _stream(stream ? std::move(stream) : std::make_shared<VelStream>()) {}

VelOmyStreamHandler::~VelOmyStreamHandler() {
  if (_stream) _stream->Commit();
}
