/*
 * Turns a record into field views by the cheapest route it allows: views into the record itself,
 * else into joined_ when a full-length piece turns up, and from either into text_buf_ when the
 * decoder would change a byte. read picks the route and pads the row, while the steps hand their
 * result on through views_ and count_. The buffers are reused, so the next read overwrites what
 * the last one returned.
 */
#include "record_text.h"

#include "damage.h"
#include "dbf/record.h"

std::span<const std::string_view> record_text::read(const db_record& r, size_t width) {
    complaints_.clear();
    // At most one piece a byte: the views have room for all of them.
    size_t most = r.data.size() > width ? r.data.size() : width;
    if (views_.size() < most) views_.resize(most);
    in_place_ = pieces_in_place(r);
    if (!in_place_) join_pieces(r);
    if (count_ > 0 && !text_.unchanged(r.data)) convert();
    // Padded fields are empty text, not absent values.
    for (; count_ < width; ++count_)
        views_[count_] = std::string_view("");
    return std::span<const std::string_view>(views_.data(), count_);
}

bool record_text::pieces_in_place(const db_record& r) {
    dbf_piece_reader pieces(r.data);
    dbf_piece piece;
    bool damaged = false;
    std::string_view* out = views_.data();
    while (pieces.next(piece)) {
        // Gives up before count_ and complaints_ are touched, so join_pieces can start afresh.
        if (piece.bytes.size() == DBF_MAX_PIECE) return false;
        damaged |= piece.cut;
        *out++ =
            std::string_view(reinterpret_cast<const char*>(piece.bytes.data()), piece.bytes.size());
    }
    count_ = static_cast<size_t>(out - views_.data());
    if (damaged && !r.cut) complaints_.push_back(damage_text(damage_kind::piece_cut));
    return true;
}

void record_text::join_pieces(const db_record& r) {
    dbf_fields_read f = dbf_read_fields(r.data, joined_);
    if (f.damaged && !r.cut) complaints_.push_back(damage_text(damage_kind::piece_cut));
    count_ = f.count;
    for (size_t i = 0; i < count_; ++i)
        views_[i] = joined_[i];
}

void record_text::convert() {
    if (in_place_ && text_.puts_directly()) {
        // One run in, one run out.
        size_t run = static_cast<size_t>(views_[count_ - 1].data() - views_[0].data()) +
                     views_[count_ - 1].size();
        if (text_buf_.size() < CP850_UTF8_MAX * run + 1) text_buf_.resize(CP850_UTF8_MAX * run + 1);
        text_.put_run_at(std::span(views_.data(), count_), text_buf_.data());
        return;
    }
    text_buf_.clear();
    text_ends_.clear();
    for (size_t i = 0; i < count_; ++i) {
        if (!text_.append(views_[i], text_buf_))
            complaints_.push_back(damage_text(damage_kind::field_not_encoding, i + 1, encoding_));
        text_ends_.push_back(text_buf_.size());
        text_buf_ += '\0';
    }
    // Views are set only now, since text_buf_ may move while it grows. Fields ab and c end at 2
    // and 4, so they start at 0 and 3.
    for (size_t i = 0, from = 0; i < count_; from = text_ends_[i++] + 1)
        views_[i] = std::string_view(text_buf_.data() + from, text_ends_[i] - from);
}
