// What the server answers to one query: the place where an answer is made.
#ifndef VelComSidlServerAnswer_h
#define VelComSidlServerAnswer_h

#include <cstddef>
#include <string>

#include "VelComSidlTcpServer.h"
#include "VelResult.h"

// Makes in `answerFrame` the whole frame (length and body) answering the
// sound query body `query` of `size` bytes. S_OK, or a failure code when no
// answer can be made (the server then sends an error record).
HRESULT VelComSidlServerAnswer(const char* query, size_t size, std::string* answerFrame);
// The same with the answer made by `answer` from the decoded query.
HRESULT VelComSidlServerAnswerWith(const decltype(VelComSidlTcpServer::Options::answer)& answer,
                                   const char* query, size_t size, std::string* answerFrame);

#endif
