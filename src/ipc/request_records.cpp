#include "ipc/request_records.hpp"

namespace brindlemoor::ipc {

using support::field;
using support::UnknownKeys;

const RecordReader<EmptyRequest>& record_reader(Tag<EmptyRequest>) {
  static const RecordReader<EmptyRequest> reader("EmptyRequest", UnknownKeys::ignore, {});
  return reader;
}

}  // namespace brindlemoor::ipc
