// The host's dealer file ("dealers.csv"): one dealer per line; lines that are
// not dealers are skipped.
#ifndef KV_SERVICEINFO_DEALERTEXTFILE_H
#define KV_SERVICEINFO_DEALERTEXTFILE_H

#include "serviceinfo/DealerSource.h"
#include "serviceinfo/TextFileReader.h"

namespace KvCom {

class DealerTextFile : public DealerSource {
public:
    explicit DealerTextFile(KvString path);

    // A file that cannot be opened or closed is not an error: it simply
    // yields no dealers.
    void open() override;
    void close() override;
    std::unique_ptr<Dealer> first() override;
    std::unique_ptr<Dealer> next() override;

private:
    std::unique_ptr<Dealer> parseFrom(std::optional<KvString> line);

    TextFileReader reader;
};

}  // namespace KvCom

#endif
