// The buffer_* builtins of the "Buffers.." family and their registration.
//
// Ids, sizes and offsets are int32 conversions of the arguments, texts the text conversion. Each
// builtin sets its preset result first; an invalid id raises "Illegal Buffer Index %d" unless a
// builtin says otherwise, and the builtin then ends with its preset (also when errors are
// suppressed and the raise returns).
#include <cstring>

#include "data/buffer.h"
#include "data/buffer_async.h"
#include "data/buffer_table.h"
#include "runtime/builtin_table.h"
#include "runtime/console.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/memory_manager.h"

namespace {

using Args = RValue*;

// A false return must end the builtin at once: with errors suppressed the raise returns, and
// reading on would go past the arguments given.
bool has_args(int32_t argc, int32_t needed) {
    if (argc >= needed) return true;
    VM_ThrowError("%s argument count %d, expecting %d", Builtin_CurrentName(), argc, needed);
    return false;
}

void set_real(RValue& result, double value) { result = RValue_MakeReal(value); }

// The buffer of argument `index`, or null after raising "Illegal Buffer Index %d".
IBuffer* buffer_arg(const Args args, int index) {
    const int32_t id = Arg_AsInt32(args, index);
    IBuffer* buffer = BufferManager_GetBuffer(id);
    if (buffer == nullptr) VM_ThrowError("Illegal Buffer Index %d", id);
    return buffer;
}

// buffer_exists, buffer_get_type and buffer_get_alignment look only at ids given as numbers,
// strings or bools; other kinds name no buffer, without a message.
IBuffer* quiet_buffer_arg(const Args args, int index) {
    // The kind is tested before the conversion, so an undefined or array argument gives null
    // instead of reaching Arg_AsInt32, which could raise.
    switch (RValue_Kind(args[index])) {
        case KIND_REAL:
        case KIND_STRING:
        case KIND_INT32:
        case KIND_INT64:
        case KIND_BOOL: return BufferManager_GetBuffer(Arg_AsInt32(args, index));
        default: return nullptr;
    }
}

// ---- creation and deletion ----

void Fbuffer_create(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    // The preset -1 is what a script sees after any refused argument. A size of 0 is accepted;
    // alignment must lie in 1 to 1024, both ends included.
    set_real(result, -1);
    if (!has_args(argc, 3)) return;
    const int32_t size = Arg_AsInt32(args, 0);
    const int32_t kind = Arg_AsInt32(args, 1);
    const int32_t alignment = Arg_AsInt32(args, 2);
    if (size < 0) {
        VM_ThrowError("buffer_create: Illegal size %d", size);
        return;
    }
    if (alignment < 1 || alignment > 1024) {
        VM_ThrowError("buffer_create: Illegal alignment size %d", alignment);
        return;
    }
    set_real(result, BufferManager_CreateBuffer(size, kind, alignment));
}

// Deleting an id that names no buffer does nothing and raises nothing, unlike most builtins here.
// A buffer still referenced, for instance by a pending asynchronous load, is refused with an
// error.
void Fbuffer_delete(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (!has_args(argc, 1)) return;
    const int32_t id = Arg_AsInt32(args, 0);
    IBuffer* buffer = BufferManager_GetBuffer(id);
    if (buffer == nullptr) return;
    if (buffer->ref_count > 0) {
        VM_ThrowError("Cannot delete buffer, it's in use by %d others", buffer->ref_count);
        return;
    }
    BufferManager_DeleteBuffer(id);
}

// ---- typed access ----

void Fbuffer_write(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    set_real(result, -1);
    if (!has_args(argc, 3)) return;
    IBuffer* buffer = buffer_arg(args, 0);
    if (buffer == nullptr) return;
    // The value is passed by address, unconverted, because how it is read depends on the type in
    // argument 1. The script gets the return code of Write as its result.
    set_real(result, buffer->Write(Arg_AsInt32(args, 1), &args[2]));
}

void Fbuffer_read(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    set_real(result, 0);
    if (!has_args(argc, 2)) return;
    IBuffer* buffer = buffer_arg(args, 0);
    if (buffer == nullptr) return;
    // Read fills a local value rather than the result, so the marker for a read past the end never
    // reaches the script.
    RValue value = RValue_MakeReal(0);
    const int32_t rc = buffer->Read(Arg_AsInt32(args, 1), &value);
    // All three conditions are needed: a successful read may legitimately give a number equal to
    // BUFFER_PAST_END, and a failed read may leave another value. Only the past-end failure raises
    // and keeps the preset 0; otherwise the value is handed on as it is.
    if (rc != BUFFER_OK && RValue_Kind(value) == KIND_REAL && value.real == BUFFER_PAST_END) {
        VM_ThrowError("Attempting to read from outside the buffer, returning 0");
        return;
    }
    result = value;  // the result takes over a string read
}

// Takes its offset from argument 1 and its type from argument 2, the reverse of buffer_write,
// which has its type in argument 1 and works at the cursor.
void Fbuffer_poke(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (!has_args(argc, 4)) return;
    IBuffer* buffer = buffer_arg(args, 0);
    if (buffer == nullptr) return;
    buffer->Poke(Arg_AsInt32(args, 1), Arg_AsInt32(args, 2), &args[3]);
}

void Fbuffer_peek(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    result = RValue_MakeUndefined();
    if (!has_args(argc, 3)) return;
    IBuffer* buffer = buffer_arg(args, 0);
    if (buffer == nullptr) return;
    // Peek writes straight into the result, so whatever it leaves untouched stays undefined.
    buffer->Peek(Arg_AsInt32(args, 1), Arg_AsInt32(args, 2), &result);
}

void Fbuffer_seek(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    set_real(result, -1);
    if (!has_args(argc, 3)) return;
    IBuffer* buffer = buffer_arg(args, 0);
    if (buffer == nullptr) return;
    // Argument 1 is the base and argument 2 the offset, and the result is what Seek returns.
    set_real(result, buffer->Seek(Arg_AsInt32(args, 1), Arg_AsInt32(args, 2)));
}

void Fbuffer_tell(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    set_real(result, -1);
    if (!has_args(argc, 1)) return;
    // Reports the cursor as it stands, without moving it. An invalid id raises through buffer_arg
    // and leaves -1.
    if (IBuffer* buffer = buffer_arg(args, 0)) set_real(result, buffer->cursor);
}

void Fbuffer_fill(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (!has_args(argc, 5)) return;
    IBuffer* buffer = buffer_arg(args, 0);
    if (buffer == nullptr) return;
    // The script gives offset, type, value and size, while Fill wants the size second; hence
    // arguments 1, 4, 2 and then 3. Keep this order when either signature changes.
    buffer->Fill(Arg_AsInt32(args, 1), Arg_AsInt32(args, 4), Arg_AsInt32(args, 2), &args[3], 0, true);
}

// ---- files ----

void Fbuffer_save(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    set_real(result, 0);
    if (!has_args(argc, 2)) return;
    IBuffer* buffer = buffer_arg(args, 0);
    if (buffer == nullptr) return;
    // Offset 0 with size -1 asks for the whole content. The outcome of SaveToFile is not passed
    // on: the result is 0 in every case.
    buffer->SaveToFile(Arg_AsString(args, 1), 0, -1);
}

void Fbuffer_save_ext(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (!has_args(argc, 4)) return;
    IBuffer* buffer = buffer_arg(args, 0);
    if (buffer == nullptr) return;
    // The same call as buffer_save, with the offset and size taken from the script and handed on
    // unclipped; any limit is up to SaveToFile.
    buffer->SaveToFile(Arg_AsString(args, 1), Arg_AsInt32(args, 2), Arg_AsInt32(args, 3));
}

void Fbuffer_load(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    set_real(result, -1);
    if (!has_args(argc, 1)) return;
    const char* name = Arg_AsString(args, 0);
    // The new buffer has no id yet and belongs to this function. The name was read first because a
    // conversion that raises after this point would leave the buffer without an owner.
    IBuffer* buffer = IBuffer::IBuffer_Empty();
    // A return of 0 means nothing could be loaded. The buffer is then deleted and the result stays
    // -1, so a failed load never uses up an id.
    if (buffer->LoadFromFile(name, 0, -1, 0) == 0) {
        delete buffer;
        DebugConsole_Printf("ERROR!!! :: Failed to open file: %s for buffer_load()\n", name);
        return;
    }
    set_real(result, BufferManager_AddBuffer(buffer));
}

void Fbuffer_load_ext(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (!has_args(argc, 3)) return;
    IBuffer* buffer = buffer_arg(args, 0);
    if (buffer == nullptr) return;
    // Loads from the start of the file (0) with no length limit (-1) into an existing buffer, at
    // the offset in argument 2. buffer_load_partial is the form that lets the script choose the
    // file range.
    buffer->LoadFromFile(Arg_AsString(args, 1), 0, -1, Arg_AsInt32(args, 2));
}

void Fbuffer_load_partial(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (!has_args(argc, 5)) return;
    IBuffer* buffer = buffer_arg(args, 0);
    if (buffer == nullptr) return;
    buffer->LoadFromFile(Arg_AsString(args, 1), Arg_AsInt32(args, 2), Arg_AsInt32(args, 3), Arg_AsInt32(args, 4));
}

// ---- copies and table queries ----

void Fbuffer_copy(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    set_real(result, 0);
    if (!has_args(argc, 5)) return;
    // Both ids are converted before either is looked up, so a conversion that raises comes before
    // any buffer is touched. The lookups are separate from buffer_arg to let the messages tell
    // source from destination.
    const int32_t sourceId = Arg_AsInt32(args, 0);
    const int32_t destinationId = Arg_AsInt32(args, 3);
    IBuffer* source = BufferManager_GetBuffer(sourceId);
    if (source == nullptr) {
        VM_ThrowError("Illegal Source Buffer Index %d", sourceId);
        return;
    }
    IBuffer* destination = BufferManager_GetBuffer(destinationId);
    if (destination == nullptr) {
        VM_ThrowError("Illegal Destination Buffer Index %d", destinationId);
        return;
    }
    // Compares the objects, not the arguments, so 3 and "3" are recognised as the same buffer.
    if (source == destination) {
        VM_ThrowError("Source and Destination buffers can't be the same");
        return;
    }
    // Source offset and size come first, then the destination with its own offset. The result
    // stays 0 whether or not all bytes fit.
    source->CopyTo(Arg_AsInt32(args, 1), Arg_AsInt32(args, 2), destination, Arg_AsInt32(args, 4));
}

void Fbuffer_exists(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    // A bool rather than a number, and an id that names no buffer is a plain false without an
    // error.
    result = RValue_MakeBool(false);
    if (!has_args(argc, 1)) return;
    result = RValue_MakeBool(quiet_buffer_arg(args, 0) != nullptr);
}

void Fbuffer_get_type(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    set_real(result, -1);
    if (!has_args(argc, 1)) return;
    // An unknown id gives -1 here without an error, whereas buffer_get_size and buffer_tell raise
    // for it.
    if (IBuffer* buffer = quiet_buffer_arg(args, 0)) set_real(result, buffer->kind);
}

void Fbuffer_get_alignment(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    set_real(result, -1);
    if (!has_args(argc, 1)) return;
    if (IBuffer* buffer = quiet_buffer_arg(args, 0)) set_real(result, buffer->alignment);
}

void Fbuffer_get_size(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    set_real(result, -1);
    if (!has_args(argc, 1)) return;
    // This is the allocated size, not used_size, which buffer_set_used_size changes.
    if (IBuffer* buffer = buffer_arg(args, 0)) set_real(result, buffer->size);
}

void Fbuffer_resize(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (!has_args(argc, 2)) return;
    IBuffer* buffer = buffer_arg(args, 0);
    if (buffer == nullptr) return;
    // A user of the memory (a sound playing a region of it, an asynchronous transfer) keeps
    // pointers into the block, which a resize would move.
    if (buffer->ref_count > 0) {
        VM_ThrowError("Cannot resize buffer, it's in use by %d others", buffer->ref_count);
        return;
    }
    buffer->Resize(Arg_AsInt32(args, 1));
}

void Fbuffer_set_used_size(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (!has_args(argc, 2)) return;
    IBuffer* buffer = buffer_arg(args, 0);
    if (buffer == nullptr) return;
    const int32_t size = Arg_AsInt32(args, 1);
    if (size < 0) {
        VM_ThrowError("Illegal size passed to buffer_set_used_size %d", size);
        return;
    }
    // Never lowers the used size, never raises it past the buffer's size.
    const int32_t used = size > buffer->used_size ? size : buffer->used_size;
    // With size 100 and used size 40, asking for 60 gives 60, asking for 20 keeps 40, and asking
    // for 150 stops at 100.
    buffer->used_size = used < buffer->size ? used : buffer->size;
}

void Fbuffer_sizeof(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (!has_args(argc, 1)) return;
    // Argument 0 is a data type, not a buffer id, so no buffer is looked up and an unknown type
    // raises nothing here.
    set_real(result, IBuffer_TypeSize(Arg_AsInt32(args, 0)));
}

void Fbuffer_get_address(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (!has_args(argc, 1)) return;
    // The pointer goes straight to the buffer's block and takes no reference, so it is valid only
    // until the block is moved by a resize or freed by a delete.
    if (IBuffer* buffer = buffer_arg(args, 0)) result = RValue_MakePtr(buffer->data);
}

// ---- digests and base64 ----

void Fbuffer_md5(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (!has_args(argc, 3)) return;
    // The digest builtins and the base64 encoder share this shape: the method writes its answer
    // directly into the result, over the offset in argument 1 and the size in argument 2. An
    // invalid id leaves the result as the caller passed it.
    if (IBuffer* buffer = buffer_arg(args, 0)) buffer->GetMD5(&result, Arg_AsInt32(args, 1), Arg_AsInt32(args, 2));
}

void Fbuffer_sha1(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (!has_args(argc, 3)) return;
    if (IBuffer* buffer = buffer_arg(args, 0)) buffer->GetSHA1(&result, Arg_AsInt32(args, 1), Arg_AsInt32(args, 2));
}

void Fbuffer_crc32(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (!has_args(argc, 3)) return;
    if (IBuffer* buffer = buffer_arg(args, 0)) buffer->GetCRC32(&result, Arg_AsInt32(args, 1), Arg_AsInt32(args, 2));
}

void Fbuffer_base64_encode(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (!has_args(argc, 3)) return;
    if (IBuffer* buffer = buffer_arg(args, 0))
        buffer->Base64Encode(&result, Arg_AsInt32(args, 1), Arg_AsInt32(args, 2));
}

void Fbuffer_base64_decode(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    set_real(result, -1);
    if (!has_args(argc, 1)) return;
    // The text is read before the buffer is made: a conversion that raises would leave it unowned.
    const char* text = Arg_AsString(args, 0);
    IBuffer* buffer = IBuffer::IBuffer_Empty();
    // As in buffer_load, 0 means failure: the buffer is deleted and the result stays -1. Only a
    // buffer with decoded data gets an id.
    if (buffer->Base64Decode(text, 0, -1) == 0) {
        delete buffer;
        return;
    }
    set_real(result, BufferManager_AddBuffer(buffer));
}

void Fbuffer_base64_decode_ext(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (!has_args(argc, 3)) return;
    IBuffer* buffer = buffer_arg(args, 0);
    if (buffer == nullptr) return;
    // Decodes into an existing buffer from the offset in argument 2, with no length limit on the
    // text (-1). No result is set, so a script cannot tell from it whether the text was decoded.
    buffer->Base64Decode(Arg_AsString(args, 1), Arg_AsInt32(args, 2), -1);
}

// ---- zlib ----

// The new buffer of a compress or decompress: the source's kind and alignment over the block
// (buffer_fast copies it, and the block is freed here).
void result_buffer(RValue& result, const IBuffer* source, uint8_t* block, int32_t length) {
    // A failed or empty run leaves the caller's preset -1 in place. The block is freed here
    // because no buffer takes it over.
    if (block == nullptr || length == 0) {
        QX_FREE(block);
        return;
    }
    set_real(result, BufferManager_CreateFromMemory(block, length, true, source->kind, source->alignment));
    // For the other kinds the new buffer works on the block itself, so freeing it here would leave
    // that buffer with a dangling pointer.
    if (source->kind == buffer_fast) QX_FREE(block);
}

void Fbuffer_compress(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    set_real(result, -1);
    if (!has_args(argc, 3)) return;
    IBuffer* buffer = BufferManager_GetBuffer(Arg_AsInt32(args, 0));
    if (buffer == nullptr) {
        VM_ThrowError("Error in buffer_compress(): Illegal Buffer Index");
        return;
    }
    int32_t length = 0;
    // The offset and size come from arguments 1 and 2, and the length of the packed block comes
    // back through the last parameter. The source buffer is not replaced; the packed data goes
    // into a new buffer.
    uint8_t* block = buffer->Compress(Arg_AsInt32(args, 1), Arg_AsInt32(args, 2), &length);
    result_buffer(result, buffer, block, length);
}

void Fbuffer_decompress(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    set_real(result, -1);
    if (!has_args(argc, 1)) return;
    IBuffer* buffer = BufferManager_GetBuffer(Arg_AsInt32(args, 0));
    if (buffer == nullptr) {
        VM_ThrowError("Error in buffer_decompress(): Illegal Buffer Index");
        return;
    }
    int32_t length = 0;
    // Takes no range: the whole buffer is treated as packed data. A null block makes result_buffer
    // leave the preset -1.
    uint8_t* block = buffer->Decompress(&length);
    result_buffer(result, buffer, block, length);
}

// ---- surfaces ----

// The buffer of argument 0 and a check that the surface of argument 1 exists.
IBuffer* surface_transfer_buffer(const Args args) {
    IBuffer* buffer = buffer_arg(args, 0);
    if (buffer == nullptr) return nullptr;
    const int32_t surface = Arg_AsInt32(args, 1);
    const data::BufferGraphicsServices& graphics = data::buffer_graphics_services();
    int32_t width = 0, height = 0;
    // Without an installed graphics service no surface exists, so the same error covers both
    // cases. The width and height serve only this check; the transfer itself is left to the
    // buffer's own methods.
    if (graphics.surface_size == nullptr || !graphics.surface_size(surface, &width, &height)) {
        VM_ThrowError("surface does not exist %d", surface);
        return nullptr;
    }
    return buffer;
}

void Fbuffer_get_surface(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (!has_args(argc, 3)) return;
    IBuffer* buffer = surface_transfer_buffer(args);
    if (buffer == nullptr) return;
    // GetSurface takes no offset, so the cursor is moved to argument 2 first. The builtin
    // therefore changes the cursor that later reads and writes use.
    buffer->Seek(0, Arg_AsInt32(args, 2));
    buffer->GetSurface(Arg_AsInt32(args, 1));
}

void Fbuffer_set_surface(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (!has_args(argc, 3)) return;
    IBuffer* buffer = surface_transfer_buffer(args);
    if (buffer == nullptr) return;
    // Here the offset is a parameter of the call, so unlike buffer_get_surface no seek is made
    // beforehand.
    buffer->SetSurface(Arg_AsInt32(args, 1), Arg_AsInt32(args, 2));
}

// ---- vertex buffers ----

// A vertex buffer that can be copied from, with its stride; false after raising the first
// message that applies. `prefix` names the builtin in the messages.
struct VertexSource {
    // Filled by find_vertex_buffer; the stride stays -1 until vertex_range has looked it up, so
    // nothing may compute a byte offset before both have succeeded.
    data::VertexBufferView view;
    int32_t stride = -1;
};

// The checks run from missing to frozen to empty, and each later one relies on the view that the
// lookup filled. `missing` and `verb` let the creating and the copying builtins share this code
// with their own wording.
bool find_vertex_buffer(int32_t id, const char* prefix, const char* missing, const char* verb, VertexSource* out) {
    const data::BufferGraphicsServices& graphics = data::buffer_graphics_services();
    if (graphics.vertex_buffer == nullptr || !graphics.vertex_buffer(id, &out->view)) {
        VM_ThrowError("%s: %s", prefix, missing);
        return false;
    }
    if (out->view.frozen) {
        VM_ThrowError("%s: Can't %s frozen vertex buffer.", prefix, verb);
        return false;
    }
    // Past this point the view has at least one vertex, a format and readable data; vertex_range
    // and the copies rely on that.
    if (out->view.vertex_count <= 0 || out->view.format == -1 || out->view.data == nullptr) {
        VM_ThrowError("%s: Can't %s empty vertex buffer.", prefix, verb);
        return false;
    }
    return true;
}

// The vertex range asked for: a count above 0 and a first vertex inside the buffer; the count
// is clipped to the vertices after the first. Then the format must be known.
bool vertex_range(VertexSource* source, const char* prefix, int32_t first, int32_t* count) {
    // Must follow a successful find_vertex_buffer, since it reads the view. `count` is both input
    // and output: the clipped value is written back for the caller.
    if (*count <= 0) {
        VM_ThrowError("%s: Specified number of verts invalid.", prefix);
        return false;
    }
    if (first < 0 || first >= source->view.vertex_count) {
        VM_ThrowError("%s: Specified start vertex out of range.", prefix);
        return false;
    }
    // For 10 vertices, first 7 and count 5 give 3. Subtracting on the right avoids the overflow
    // that first + count could have with a huge count.
    if (*count > source->view.vertex_count - first) *count = source->view.vertex_count - first;
    const data::BufferGraphicsServices& graphics = data::buffer_graphics_services();
    // A missing stride service is turned into -1 and so ends in the same error as an unknown
    // format.
    source->stride = graphics.vertex_stride != nullptr ? graphics.vertex_stride(source->view.format) : -1;
    if (source->stride <= 0) {
        VM_ThrowError("%s: vertex format is invalid.", prefix);
        return false;
    }
    return true;
}

// A new buffer holding `count` vertices from `first`; its id, or -1.
int32_t buffer_from_vertices(const VertexSource& source, int32_t first, int32_t count, int32_t kind,
                             int32_t alignment) {
    // The product is formed in 64 bits because two valid int32 values can exceed the range:
    // 100000000 vertices of 36 bytes are 3600000000 bytes, above INT32_MAX. Such a request gives
    // -1 without an error.
    const int64_t bytes = int64_t(count) * source.stride;
    if (bytes > INT32_MAX) return -1;
    const int32_t id = BufferManager_CreateBuffer(int32_t(bytes), kind, alignment);
    IBuffer* buffer = BufferManager_GetBuffer(id);
    if (buffer == nullptr) {
        VM_ThrowError("buffer_create_from_vertex_buffer: Error occurred created buffer");
        return -1;
    }
    const int64_t total = int64_t(source.view.vertex_count) * source.stride;
    if (total > INT32_MAX) return id;
    // The source size is that of the whole vertex buffer, and the range starts at first * stride;
    // with a stride of 20, first 7 starts at byte 140. That offset fits an int32 because it is
    // below the total. The new buffer has exactly the needed size, so neither growing nor wrapping
    // is allowed.
    Buffer_CopyMemoryIn(buffer, source.view.data, int32_t(total), int32_t(int64_t(first) * source.stride),
                        int32_t(bytes), 0, false, false, false);
    return id;
}

// buffer_create_from_vertex_buffer (all the vertices) and its _ext form (a first vertex and a
// count, arguments 3 and 4): a new buffer of the kind and alignment of arguments 1 and 2.
void create_from_vertex_buffer(RValue& result, const Args args, const char* prefix, bool ext) {
    // The caller has already set the result to -1 and checked the argument count. Each refusal
    // below returns without touching the result.
    VertexSource source;
    if (!find_vertex_buffer(Arg_AsInt32(args, 0), prefix, "Specified vertex buffer doesn't exist.", "create buffer from",
                            &source))
        return;
    const int32_t kind = Arg_AsInt32(args, 1);
    const int32_t alignment = Arg_AsInt32(args, 2);
    if (alignment < 1 || alignment > 1024) {
        VM_ThrowError("%s: Illegal alignment size", prefix);
        return;
    }
    // The plain form asks for every vertex from 0, so the range check passes and the clipping
    // changes nothing. Arguments 3 and 4 are read only for the _ext form, since the plain one may
    // have just three.
    const int32_t first = ext ? Arg_AsInt32(args, 3) : 0;
    int32_t count = ext ? Arg_AsInt32(args, 4) : source.view.vertex_count;
    if (!vertex_range(&source, prefix, first, &count)) return;
    set_real(result, buffer_from_vertices(source, first, count, kind, alignment));
}

void Fbuffer_create_from_vertex_buffer(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    // The preset comes before the count check, so a call with too few arguments also ends with -1.
    set_real(result, -1);
    if (has_args(argc, 3)) create_from_vertex_buffer(result, args, "buffer_create_from_vertex_buffer", false);
}

void Fbuffer_create_from_vertex_buffer_ext(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    set_real(result, -1);
    if (has_args(argc, 5)) create_from_vertex_buffer(result, args, "buffer_create_from_vertex_buffer_ext", true);
}

void Fbuffer_copy_from_vertex_buffer(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (!has_args(argc, 5)) return;
    static const char* kPrefix = "buffer_copy_from_vertex_buffer";
    VertexSource source;
    // No new buffer is made, and no result is set. The source and its range are checked before the
    // destination, so with several bad arguments the error about the vertex buffer is raised
    // first.
    if (!find_vertex_buffer(Arg_AsInt32(args, 0), kPrefix, "Illegal Vertex Buffer Index", "copy from", &source)) return;
    const int32_t first = Arg_AsInt32(args, 1);
    int32_t count = Arg_AsInt32(args, 2);
    if (!vertex_range(&source, kPrefix, first, &count)) return;
    IBuffer* destination = BufferManager_GetBuffer(Arg_AsInt32(args, 3));
    if (destination == nullptr) {
        VM_ThrowError("%s: Illegal Destination Buffer Index", kPrefix);
        return;
    }
    // The total is checked as well as formed in 64 bits: the count was clipped to the vertex
    // buffer, so a total within int32 means that the byte count and the start offset fit too.
    const int64_t total = int64_t(source.view.vertex_count) * source.stride;
    const int64_t bytes = int64_t(count) * source.stride;
    if (total > INT32_MAX) return;
    // Argument 4 is the byte offset in the destination. What happens at its end depends on its
    // kind: a buffer_grow destination may grow, a buffer_wrap one may wrap, and the others do
    // neither.
    Buffer_CopyMemoryIn(destination, source.view.data, int32_t(total), int32_t(int64_t(first) * source.stride),
                        int32_t(bytes), Arg_AsInt32(args, 4), destination->kind == buffer_grow,
                        destination->kind == buffer_wrap, false);
}

// The family in its numbering order.
const runtime::BuiltinRow kBufferFamily[] = {
    {"buffer_create", Fbuffer_create, 3},
    {"buffer_delete", Fbuffer_delete, 1},
    {"buffer_write", Fbuffer_write, 3},
    {"buffer_read", Fbuffer_read, 2},
    {"buffer_poke", Fbuffer_poke, 4},
    {"buffer_peek", Fbuffer_peek, 3},
    {"buffer_seek", Fbuffer_seek, 3},
    {"buffer_save", Fbuffer_save, 2},
    {"buffer_save_ext", Fbuffer_save_ext, 4},
    {"buffer_load", Fbuffer_load, 1},
    {"buffer_load_ext", Fbuffer_load_ext, 3},
    {"buffer_load_partial", Fbuffer_load_partial, 5},
    {"buffer_save_async", data::Fbuffer_save_async, 4},
    {"buffer_load_async", data::Fbuffer_load_async, 4},
    {"buffer_async_group_begin", data::Fbuffer_async_group_begin, 1},
    {"buffer_async_group_end", data::Fbuffer_async_group_end, 0},
    {"buffer_async_group_option", data::Fbuffer_async_group_option, 2},
    {"buffer_copy", Fbuffer_copy, 5},
    {"buffer_exists", Fbuffer_exists, 1},
    {"buffer_get_type", Fbuffer_get_type, 1},
    {"buffer_get_alignment", Fbuffer_get_alignment, 1},
    {"buffer_fill", Fbuffer_fill, 5},
    {"buffer_get_size", Fbuffer_get_size, 1},
    {"buffer_tell", Fbuffer_tell, 1},
    {"buffer_resize", Fbuffer_resize, 2},
    {"buffer_md5", Fbuffer_md5, 3},
    {"buffer_sha1", Fbuffer_sha1, 3},
    {"buffer_crc32", Fbuffer_crc32, 3},
    {"buffer_base64_encode", Fbuffer_base64_encode, 3},
    {"buffer_base64_decode", Fbuffer_base64_decode, 1},
    {"buffer_base64_decode_ext", Fbuffer_base64_decode_ext, 3},
    {"buffer_sizeof", Fbuffer_sizeof, 1},
    {"buffer_get_address", Fbuffer_get_address, 1},
    {"buffer_get_surface", Fbuffer_get_surface, 3},
    {"buffer_set_surface", Fbuffer_set_surface, 3},
    {"buffer_set_used_size", Fbuffer_set_used_size, 2},
    {"buffer_create_from_vertex_buffer", Fbuffer_create_from_vertex_buffer, 3},
    {"buffer_create_from_vertex_buffer_ext", Fbuffer_create_from_vertex_buffer_ext, 5},
    {"buffer_copy_from_vertex_buffer", Fbuffer_copy_from_vertex_buffer, 5},
    {"buffer_compress", Fbuffer_compress, 3},
    {"buffer_decompress", Fbuffer_decompress, 1},
};

}  // namespace

// The row count is taken from the array type, so a new row needs no second change here. Its place
// matters, though, because the table is kept in numbering order.
void Buffer_RegisterBuiltins() { runtime::register_builtin_rows(kBufferFamily); }

namespace data {

// Hands out the table itself, not a copy. It has static storage, so the pointer stays valid for
// the whole run and must not be freed; `count` must not be null.
const runtime::BuiltinRow* buffer_family_rows(int32_t* count) {
    *count = int32_t(sizeof kBufferFamily / sizeof kBufferFamily[0]);
    return kBufferFamily;
}

}  // namespace data
