// Handles on streams. A storage stream's bytes are written back by the
// stream itself when its last handle lets it go (see VelStorageFile), so a
// handle only drops its share.
#include "VelOmyStreamHandler.h"

VelOmyStreamHandler::VelOmyStreamHandler() : _stream(std::make_shared<VelStream>()) {}

VelOmyStreamHandler::VelOmyStreamHandler(std::string bytes)
    : _stream(std::make_shared<VelStream>(std::move(bytes))) {}

VelOmyStreamHandler::VelOmyStreamHandler(std::shared_ptr<VelStream> stream)
    : _stream(stream ? std::move(stream) : std::make_shared<VelStream>()) {}

VelOmyStreamHandler::~VelOmyStreamHandler() = default;
