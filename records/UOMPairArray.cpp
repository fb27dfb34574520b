// Growth and checked access of the UOM pair array.
#include "records/UOMPairArray.h"

#include <utility>

#include "tavrolin/MessageBox.h"

namespace tavrolin {

// Keeps the pairs in one heap block that is replaced by a larger one when full. Growth moves the
// pairs across, so a reference from operator[] into the block lasts only until the next growth.
void UOMPairArray::add(const UOMPair& pair) {
    if (m_count == m_capacity) {
        // The first add goes from 0 to 10 slots; the eleventh finds count and capacity both 10 and
        // makes 20.
        const std::int32_t grown = m_capacity + m_growBy;
        auto block = std::make_unique<UOMPair[]>(static_cast<std::size_t>(grown));
        for (std::int32_t i = 0; i < m_count; ++i) block[i] = std::move(m_data[i]);
        m_data = std::move(block);
        m_capacity = grown;
    }
    m_data[m_count] = pair;
    ++m_count;
}

const UOMPair& UOMPairArray::operator[](std::int32_t index) const {
    if (index < 0 || index >= m_count) {
        AfxMessageBox(MSG_ARRAY_OUT_OF_BOUNDS, MB_OK, 0);
        // Static, so that the returned reference outlives the call.
        static const UOMPair empty;
        return empty;
    }
    return m_data[index];
}

}  // namespace tavrolin
