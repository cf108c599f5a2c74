#include "tools/extractor/zip_reader.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "tools/common/zip_fields.h"
#include "tools/common/zip_format.h"
#include "tools/extractor/block_reader.h"

namespace orvane::tools {
namespace {

constexpr std::size_t kBufferSize = 256 * 1024;

// A libzip source that reads the archive through a BlockReader.
struct FileSource {
  explicit FileSource(const platform::ReadableFile& file) : reader(file) { zip_error_init(&error); }
  ~FileSource() { zip_error_fini(&error); }

  BlockReader reader;
  std::uint64_t position = 0;
  zip_error_t error;
};

zip_int64_t FileSourceCallback(void* context, void* data, zip_uint64_t length,
                               zip_source_cmd_t command) {
  FileSource* source = static_cast<FileSource*>(context);
  std::uint64_t size = source->reader.file().size();
  switch (command) {
    case ZIP_SOURCE_OPEN:
      source->position = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      std::uint64_t count =
          std::min<std::uint64_t>(length, size - std::min(size, source->position));
      if (!source->reader.Read(source->position, data, static_cast<std::size_t>(count)).ok()) {
        zip_error_set(&source->error, ZIP_ER_READ, EIO);
        return -1;
      }
      source->position += count;
      return static_cast<zip_int64_t>(count);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      zip_stat_t* stat = static_cast<zip_stat_t*>(data);
      zip_stat_init(stat);
      stat->size = size;
      stat->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&source->error, data, length);
    case ZIP_SOURCE_SEEK: {
      zip_int64_t position =
          zip_source_seek_compute_offset(source->position, size, data, length, &source->error);
      if (position < 0) return -1;
      source->position = static_cast<std::uint64_t>(position);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(source->position);
    case ZIP_SOURCE_FREE:
      delete source;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(
          ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
          ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, -1);
    default:
      zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// The type and permission bits of an entry, from the Unix mode in its external attributes
// when the archive was made on Unix, else from its name and DOS attributes.
void DecideTypeAndMode(std::uint8_t opsys, std::uint32_t attributes, ArchiveEntry* entry) {
  bool slash_ending = !entry->name.empty() && entry->name.back() == '/';
  UnixEntryType unix_type = ParseUnixExternalAttributes(attributes);
  if (opsys != ZIP_OPSYS_UNIX || (unix_type.typeless && unix_type.mode == 0)) {
    bool folder = slash_ending || (attributes & kDosDirectoryBit) != 0;
    entry->type = folder ? EntryType::kFolder : EntryType::kFile;
    entry->mode = DosAttributesMode(folder, attributes);
    return;
  }
  entry->mode = unix_type.mode;
  // Permission bits alone are a file's.
  switch (unix_type.typeless ? platform::EntryKind::kFile : unix_type.kind) {
    case platform::EntryKind::kFile:  // a file's mode on a name ending in '/' is a folder's
      entry->type = slash_ending ? EntryType::kFolder : EntryType::kFile;
      break;
    case platform::EntryKind::kDirectory:
      entry->type = EntryType::kFolder;
      break;
    case platform::EntryKind::kSymlink:
      entry->type = slash_ending ? EntryType::kSpecial : EntryType::kSymlink;
      break;
    default:  // devices, pipes and sockets
      entry->type = EntryType::kSpecial;
  }
}

// The modification time from the extra fields that hold one (TimeFields), central or local.
std::optional<std::int64_t> ReadFieldTime(zip_t* archive, std::uint64_t index) {
  for (zip_flags_t where : {ZIP_FL_CENTRAL, ZIP_FL_LOCAL}) {
    auto field = [&](zip_uint16_t id) -> std::span<const std::uint8_t> {
      zip_uint16_t length = 0;
      const zip_uint8_t* data = zip_file_extra_field_get_by_id(archive, index, id, 0, &length, where);
      if (data == nullptr) return {};
      return {data, length};
    };
    TimeFields times{field(kExtendedTimestampFieldId), field(kNtfsFieldId)};
    if (std::optional<std::int64_t> mtime = times.Decode()) return mtime;
  }
  return std::nullopt;
}

}  // namespace

void ZipReader::ArchiveCloser::operator()(zip* archive) const { zip_discard(archive); }

ZipReader::ZipReader() = default;
ZipReader::~ZipReader() = default;
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;

std::vector<char> MakeDataBuffer() { return std::vector<char>(kBufferSize); }

Status ZipReader::Open(const platform::ReadableFile& file, ZipReader* reader) {
  zip_error_t error;
  zip_error_init(&error);
  FileSource* context = new FileSource(file);
  zip_source_t* source = zip_source_function_create(FileSourceCallback, context, &error);
  if (source == nullptr) delete context;
  zip_t* archive = source != nullptr ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  if (archive == nullptr) {
    if (source != nullptr) zip_source_free(source);
    std::string message = zip_error_strerror(&error);
    zip_error_fini(&error);
    return Status::Error(file.path(), "cannot be read as a zip archive: " + message);
  }
  zip_error_fini(&error);
  reader->archive_.reset(archive);
  reader->file_ = &file;
  return Status();
}

std::uint64_t ZipReader::entry_count() const {
  return static_cast<std::uint64_t>(zip_get_num_entries(archive_.get(), 0));
}

Status ZipReader::ReadEntry(std::uint64_t index, ArchiveEntry* entry) const {
  zip_t* archive = archive_.get();
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, index, ZIP_FL_ENC_RAW, &stat) != 0 || stat.name == nullptr) {
    return Status::Error(path(), "entry " + std::to_string(index) + ": " + zip_strerror(archive));
  }
  *entry = ArchiveEntry();
  entry->index = index;
  entry->name = stat.name;
  entry->size = stat.size;
  entry->compressed_size = stat.comp_size;
  entry->crc = stat.crc;
  if (stat.encryption_method != ZIP_EM_NONE) {
    entry->unreadable_reason = "is encrypted";
  } else if (!zip_compression_method_supported(static_cast<zip_int32_t>(stat.comp_method), 0)) {
    entry->unreadable_reason =
        "uses compression method " + std::to_string(stat.comp_method) + ", which is not supported";
  }

  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0) {
    return Status::Error(path(),
                         "entry " + QuotedEntryName(entry->name) + ": " + zip_strerror(archive));
  }
  DecideTypeAndMode(opsys, attributes, entry);

  std::optional<std::int64_t> mtime = ReadFieldTime(archive, index);
  entry->universal_time = mtime.has_value();
  entry->mtime = mtime.value_or(static_cast<std::int64_t>(stat.mtime));
  return Status();
}

Status ZipReader::ReadData(const ArchiveEntry& entry, std::vector<char>& buffer,
                           const DataSink& sink) {
  std::string what = "entry " + QuotedEntryName(entry.name);
  std::unique_lock<std::mutex> turn(*libzip_turn_);
  zip_file_t* file = zip_fopen_index(archive_.get(), entry.index, 0);
  if (file == nullptr) {
    return Status::Error(path(), what + ": cannot be read: " + zip_strerror(archive_.get()));
  }
  Status status;
  std::uint64_t total = 0;
  while (status.ok()) {
    zip_int64_t got = zip_fread(file, buffer.data(), buffer.size());
    if (got < 0) {
      if (zip_error_code_zip(zip_file_get_error(file)) == ZIP_ER_CRC) {
        status = Status::Error(path(), what + ": its data is damaged (CRC mismatch)");
      } else {
        status = Status::Error(path(), what + ": its data is damaged: " + zip_file_strerror(file));
      }
      break;
    }
    if (got == 0) {
      if (total != entry.size) {
        status = Status::Error(path(), what + ": holds less data than its recorded size");
      }
      break;
    }
    total += static_cast<std::uint64_t>(got);
    if (total > entry.size) {
      status = Status::Error(path(), what + ": holds more data than its recorded size");
      break;
    }
    turn.unlock();
    status = sink(buffer.data(), static_cast<std::size_t>(got));
    turn.lock();
  }
  zip_fclose(file);
  return status;
}

}  // namespace orvane::tools
