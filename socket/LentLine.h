#pragma once
// A line lent by the line layer instead of copied out: a view of the bytes
// in the receive buffer, which keeps them where they are, unchanged, for as
// long as the reader holds the line, whatever the socket reads, moves or
// releases meanwhile, and after the socket itself is gone.
//
// The socket and the lines it lends share the buffer's storage, which goes
// when the last of them lets go.  While a line is out, the socket writes
// nothing into that storage: a read that needs the buffer then moves the
// bytes it holds to storage of its own first, as copy-on-write does.  A
// reader that returns its line before the socket reads again, as one
// handling its lines in a data-available handler does, costs no copy at
// all.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace orv {

namespace detail {

// The receive buffer's bytes and how many hold them: the socket and each
// line it lent.  Counted by hand, without atomic operations: a socket and
// its readers run on one thread, and every line takes a count and gives it
// back.
struct LineStorage {
    explicit LineStorage(std::size_t capacity);
    std::unique_ptr<char[]> Bytes;
    std::size_t Capacity;
    std::size_t Holders = 1;
};

// Gives up one hold; the last one frees the storage.
void LetGo(LineStorage* storage);

} // namespace detail

class TLentLine {
public:
    TLentLine() = default;
    ~TLentLine() { Return(); }
    TLentLine(const TLentLine&) = delete;
    TLentLine& operator=(const TLentLine&) = delete;

    std::string_view Text() const { return FText; }
    // Gives the bytes back; Text is empty afterwards.
    void Return();

private:
    friend class TCustomLineWSocket;
    // A reader taking line after line from one buffer keeps its hold on it
    // from one line to the next instead of giving it up and taking it
    // again.  Inline: the socket lends every line of a session.
    void Lend(detail::LineStorage* storage, std::string_view text)
    {
        if (storage != FStorage) {
            ++storage->Holders;
            detail::LetGo(FStorage);
            FStorage = storage;
        }
        FText = text;
    }
    // A line that is not in the buffer (read raw) is kept as a copy.
    void Keep(std::string text);

    detail::LineStorage* FStorage = nullptr;
    std::string FCopy;
    std::string_view FText;
};

} // namespace orv
