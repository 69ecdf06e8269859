#include "platform/ui/Solver.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <unordered_map>

namespace platform {
namespace {

bool nearZero(double v) { return std::fabs(v) < 1e-8; }

enum class SymType : std::uint8_t { invalid, external, slack, error, dummy };

struct Symbol {
    std::uint64_t id = 0;
    SymType type = SymType::invalid;
    bool valid() const { return type != SymType::invalid; }
    friend bool operator==(const Symbol& a, const Symbol& b) { return a.id == b.id; }
    friend bool operator<(const Symbol& a, const Symbol& b) { return a.id < b.id; }
};

// constant + sum(coefficient * symbol); a basic row means "basic symbol = this".
class Row {
public:
    Row() = default;
    explicit Row(double c) : constant(c) {}

    double constant = 0;
    std::vector<std::pair<Symbol, double>> cells;

    double add(double v) { return constant += v; }
    double coeff(const Symbol& s) const {
        for (const auto& c : cells)
            if (c.first == s) return c.second;
        return 0;
    }
    void insert(const Symbol& s, double coefficient = 1.0) {
        for (auto it = cells.begin(); it != cells.end(); ++it) {
            if (it->first == s) {
                it->second += coefficient;
                if (nearZero(it->second)) cells.erase(it);
                return;
            }
        }
        if (!nearZero(coefficient)) cells.emplace_back(s, coefficient);
    }
    void insert(const Row& other, double coefficient = 1.0) {
        constant += other.constant * coefficient;
        for (const auto& c : other.cells) insert(c.first, c.second * coefficient);
    }
    void remove(const Symbol& s) {
        for (auto it = cells.begin(); it != cells.end(); ++it)
            if (it->first == s) {
                cells.erase(it);
                return;
            }
    }
    void reverseSign() {
        constant = -constant;
        for (auto& c : cells) c.second = -c.second;
    }
    // Rewrites "0 = row" as "s = ..." and drops s from the cells.
    void solveFor(const Symbol& s) {
        double k = -1.0 / coeff(s);
        remove(s);
        constant *= k;
        for (auto& c : cells) c.second *= k;
    }
    // Rewrites "lhs = row" (row containing rhs) as "rhs = ...".
    void solveFor(const Symbol& lhs, const Symbol& rhs) {
        insert(lhs, -1.0);
        solveFor(rhs);
    }
    void substitute(const Symbol& s, const Row& row) {
        for (auto it = cells.begin(); it != cells.end(); ++it) {
            if (it->first == s) {
                double c = it->second;
                cells.erase(it);
                insert(row, c);
                return;
            }
        }
    }
};

// Symbol id -> position, open addressing with linear probing: the index of a long column and of
// the objective's cells, kept without an allocation per entry (ids start at 1, so 0 marks a free
// slot).
class PositionIndex {
public:
    bool empty() const { return count_ == 0; }
    void clear() {
        keys_.clear();
        values_.clear();
        count_ = 0;
    }
    const std::uint32_t* find(std::uint64_t key) const {
        if (keys_.empty()) return nullptr;
        for (std::size_t i = slot(key);; i = (i + 1) & mask()) {
            if (keys_[i] == key) return &values_[i];
            if (keys_[i] == 0) return nullptr;
        }
    }
    void set(std::uint64_t key, std::uint32_t value) {
        if ((count_ + 1) * 2 > keys_.size()) grow();
        std::size_t i = slot(key);
        while (keys_[i] != 0 && keys_[i] != key) i = (i + 1) & mask();
        if (keys_[i] == 0) ++count_;
        keys_[i] = key;
        values_[i] = value;
    }
    void erase(std::uint64_t key) {
        if (keys_.empty()) return;
        std::size_t i = slot(key);
        while (keys_[i] != key) {
            if (keys_[i] == 0) return;
            i = (i + 1) & mask();
        }
        // Backward shift: later entries of the same run move up, so no probe meets a hole.
        for (std::size_t j = (i + 1) & mask();; j = (j + 1) & mask()) {
            if (keys_[j] == 0) break;
            const std::size_t home = slot(keys_[j]);
            if (((j - home) & mask()) >= ((j - i) & mask())) {
                keys_[i] = keys_[j];
                values_[i] = values_[j];
                i = j;
            }
        }
        keys_[i] = 0;
        --count_;
    }

private:
    std::size_t mask() const { return keys_.size() - 1; }
    std::size_t slot(std::uint64_t key) const { return (key * 0x9E3779B97F4A7C15ull >> 17) & mask(); }
    void grow() {
        std::vector<std::uint64_t> keys = std::move(keys_);
        std::vector<std::uint32_t> values = std::move(values_);
        const std::size_t size = keys.empty() ? 64 : keys.size() * 2;
        keys_.assign(size, 0);
        values_.assign(size, 0);
        count_ = 0;
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (keys[i] != 0) set(keys[i], values[i]);
    }

    std::vector<std::uint64_t> keys_;
    std::vector<std::uint32_t> values_;
    std::size_t count_ = 0;
};

// A row outside the basis that holds a cell for nearly every symbol: the objective (one cell per
// error symbol of every weighted constraint) and the artificial row of a hard insertion. Its
// cells keep the order a plain row would give them (a new cell goes last, an emptied one leaves),
// which decides ties in the simplex, but every cell is found through an index and the first
// negative one through an ordered set, so each step costs what the other row holds rather than
// the size of the tableau.
class IndexedRow {
public:
    IndexedRow() = default;
    explicit IndexedRow(const Row& row) : constant(row.constant) {
        for (const auto& c : row.cells) insert(c.first, c.second);
    }

    double constant = 0;

    double coeff(const Symbol& s) const {
        const std::uint32_t* at = at_.find(s.id);
        return at ? cells_[*at].second : 0.0;
    }
    // Adds coefficient to s's cell; a cell that reaches zero leaves.
    void insert(const Symbol& s, double coefficient) {
        if (const std::uint32_t* at = at_.find(s.id)) {
            const std::uint32_t i = *at;
            set(i, cells_[i].second + coefficient);
            if (nearZero(cells_[i].second)) drop(i);
            return;
        }
        if (nearZero(coefficient)) return;
        const auto i = std::uint32_t(cells_.size());
        cells_.emplace_back(s, 0.0);
        at_.set(s.id, i);
        set(i, coefficient);
    }
    void remove(const Symbol& s) {
        if (const std::uint32_t* at = at_.find(s.id)) drop(*at);
    }
    // this += c * row.
    void add(const Row& row, double c) {
        constant += row.constant * c;
        for (const auto& cell : row.cells) insert(cell.first, cell.second * c);
    }
    // Replaces s, when held, by row.
    void substitute(const Symbol& s, const Row& row) {
        const std::uint32_t* at = at_.find(s.id);
        if (!at) return;
        const std::uint32_t i = *at;
        const double c = cells_[i].second;
        drop(i);
        add(row, c);
    }
    // The first cell, in cell order, with a negative coefficient and not a dummy.
    Symbol entering() const { return negative_.empty() ? Symbol{} : cells_[*negative_.begin()].first; }

private:
    void set(std::uint32_t i, double v) {
        auto& cell = cells_[i];
        const bool was = cell.second < 0 && cell.first.type != SymType::dummy;
        cell.second = v;
        const bool is = v < 0 && cell.first.type != SymType::dummy;
        if (was && !is) negative_.erase(i);
        else if (is && !was) negative_.insert(i);
    }
    void drop(std::uint32_t i) {
        set(i, 0.0);
        at_.erase(cells_[i].first.id);
        cells_[i].first = Symbol{};
        if (++holes_ > 64 && holes_ > cells_.size() / 2) compact();
    }
    void compact() {
        std::size_t out = 0;
        for (const auto& cell : cells_)
            if (cell.first.valid()) cells_[out++] = cell;
        cells_.resize(out);
        holes_ = 0;
        at_.clear();
        negative_.clear();
        for (std::uint32_t i = 0; i < cells_.size(); ++i) {
            at_.set(cells_[i].first.id, i);
            if (cells_[i].second < 0 && cells_[i].first.type != SymType::dummy) negative_.insert(i);
        }
    }

    std::vector<std::pair<Symbol, double>> cells_; // in cell order; a left cell is a hole
    PositionIndex at_;
    std::set<std::uint32_t> negative_;
    std::size_t holes_ = 0;
};

struct Tag {
    Symbol marker;
    Symbol other;
};

struct StoredConstraint {
    LinearExpression expression;
    SolverRelation relation;
    double strength;
    Tag tag;
};

struct EditInfo {
    LinearSolver::ConstraintId constraint;
    double constant = 0;
};

} // namespace

struct LinearSolver::Impl {
    std::uint64_t nextSymbol = 1;
    std::uint32_t nextVariable = 1;
    // Ids of released variables, given out again before new ones: the tables indexed by variable
    // id (and each update, which walks them) stay as large as the most variables alive at once,
    // not as every variable a long run has ever made.
    std::vector<std::uint32_t> freeVariables;
    std::vector<bool> released; // by variable id: given back and not yet given out again
    ConstraintId nextConstraint = 1;
    std::map<ConstraintId, StoredConstraint> constraints;
    std::map<Symbol, Row> rows;
    // For each symbol, the basic rows whose cells hold it, so a substitution or a ratio test
    // visits only the rows concerned and adding or removing a constraint costs what it touches,
    // not the size of the whole tableau. Kept exact (a row is listed while a cell holds the
    // symbol, once) and unordered: reading a column costs nothing, and a reader whose result
    // depends on the order sorts its copy.
    struct Column {
        std::vector<Symbol> rows;
        // Where each row sits in rows, kept only for a long column (a symbol most rows hold, the
        // width of a list's container, say), so taking a row out of it stays constant time.
        PositionIndex at;
    };
    static constexpr std::size_t kIndexedColumn = 32;
    std::unordered_map<std::uint64_t, Column> columns;
    Counters counters;
    // By variable id: its symbol (invalid until a constraint names it) and its last value.
    std::vector<Symbol> vars;
    std::vector<double> values;
    std::map<SolverVariable, EditInfo> edits;
    std::vector<Symbol> infeasible;
    IndexedRow objective;
    std::unique_ptr<IndexedRow> artificial;

    Symbol make(SymType t) { return Symbol{nextSymbol++, t}; }

    void list(const Symbol& s, const Symbol& basic) {
        Column& col = columns[s.id];
        col.rows.push_back(basic);
        if (!col.at.empty()) {
            col.at.set(basic.id, std::uint32_t(col.rows.size() - 1));
        } else if (col.rows.size() > kIndexedColumn) {
            for (std::uint32_t i = 0; i < col.rows.size(); ++i) col.at.set(col.rows[i].id, i);
        }
    }
    void unlist(const Symbol& s, const Symbol& basic) {
        auto it = columns.find(s.id);
        if (it == columns.end()) return;
        Column& col = it->second;
        auto& v = col.rows;
        if (!col.at.empty()) {
            if (const std::uint32_t* where = col.at.find(basic.id)) {
                const std::uint32_t i = *where;
                col.at.erase(basic.id);
                if (i + 1 != v.size()) {
                    v[i] = v.back();
                    col.at.set(v[i].id, i);
                }
                v.pop_back();
                if (v.size() < kIndexedColumn / 2) col.at.clear();
            }
        } else {
            for (std::size_t i = 0; i < v.size(); ++i)
                if (v[i] == basic) {
                    v[i] = v.back();
                    v.pop_back();
                    break;
                }
        }
        if (v.empty()) columns.erase(it);
    }
    void link(const Symbol& basic, const Row& row) {
        for (const auto& c : row.cells) list(c.first, basic);
    }
    void putRow(const Symbol& basic, Row row) {
        Row& placed = rows[basic] = std::move(row);
        link(basic, placed);
    }
    Row takeRow(std::map<Symbol, Row>::iterator it) {
        for (const auto& c : it->second.cells) unlist(c.first, it->first);
        Row r = std::move(it->second);
        rows.erase(it);
        return r;
    }
    // The basic rows holding s, in symbol order (the order of the rows themselves).
    std::vector<Symbol> column(const Symbol& s) const {
        auto it = columns.find(s.id);
        if (it == columns.end()) return {};
        std::vector<Symbol> out = it->second.rows;
        std::sort(out.begin(), out.end());
        return out;
    }
    // The basic rows holding s, in no particular order.
    const std::vector<Symbol>& rawColumn(const Symbol& s) const {
        static const std::vector<Symbol> none;
        auto it = columns.find(s.id);
        return it != columns.end() ? it->second.rows : none;
    }
    // Takes the column of s out of the index (s is about to leave every row), in symbol order.
    std::vector<Symbol> takeColumn(const Symbol& s) {
        auto it = columns.find(s.id);
        if (it == columns.end()) return {};
        std::vector<Symbol> out = std::move(it->second.rows);
        columns.erase(it);
        std::sort(out.begin(), out.end());
        return out;
    }
    // Scratch for addInto, by symbol id: 1 + the position of that symbol's cell in the row being
    // added into, 0 when it holds none. Zero between calls.
    std::vector<std::uint32_t> slot;
    std::vector<std::size_t> emptied;

    // r += c * row, as r.insert(row, c) leaves it (the same cells in the same order), in time
    // linear in both rows rather than their product: the objective and the rows of a long list
    // hold many cells. changed(symbol, +1 / -1) hears of each cell that comes in or goes out.
    template <class Changed>
    void addInto(Row& r, const Row& row, double c, Changed&& changed) {
        r.constant += row.constant * c;
        if (slot.size() < nextSymbol) slot.resize(nextSymbol + nextSymbol / 2 + 16, 0);
        for (std::size_t i = 0; i < r.cells.size(); ++i) slot[r.cells[i].first.id] = std::uint32_t(i + 1);
        emptied.clear();
        for (const auto& [sym, k] : row.cells) {
            const double v = k * c;
            std::uint32_t& at = slot[sym.id];
            if (at) {
                auto& target = r.cells[at - 1];
                target.second += v;
                if (nearZero(target.second)) emptied.push_back(at - 1);
            } else if (!nearZero(v)) {
                r.cells.emplace_back(sym, v);
                at = std::uint32_t(r.cells.size());
                changed(sym, 1);
            }
        }
        for (const auto& cell : r.cells) slot[cell.first.id] = 0;
        if (emptied.empty()) return;
        std::sort(emptied.begin(), emptied.end());
        for (std::size_t i : emptied) changed(r.cells[i].first, -1);
        std::size_t out = 0, e = 0;
        for (std::size_t i = 0; i < r.cells.size(); ++i) {
            if (e < emptied.size() && emptied[e] == i) {
                ++e;
                continue;
            }
            r.cells[out++] = r.cells[i];
        }
        r.cells.resize(out);
    }
    void addInto(Row& r, const Row& row, double c) {
        addInto(r, row, c, [](const Symbol&, int) {});
    }
    Symbol varSymbol(SolverVariable v) {
        if (v.id >= vars.size()) vars.resize(v.id + 1);
        if (vars[v.id].valid()) return vars[v.id];
        return vars[v.id] = make(SymType::external);
    }

    Row createRow(const LinearExpression& e, SolverRelation rel, double strength, Tag& tag) {
        Row row(e.constant);
        for (const auto& t : e.terms) {
            if (nearZero(t.coefficient)) continue;
            Symbol s = varSymbol(t.variable);
            auto it = rows.find(s);
            if (it != rows.end()) row.insert(it->second, t.coefficient);
            else row.insert(s, t.coefficient);
        }
        const bool required = strength >= kRequired;
        if (rel != SolverRelation::equal) {
            double coeff = rel == SolverRelation::lessOrEqual ? 1.0 : -1.0;
            Symbol slack = make(SymType::slack);
            tag.marker = slack;
            row.insert(slack, coeff);
            if (!required) {
                Symbol err = make(SymType::error);
                tag.other = err;
                row.insert(err, -coeff);
                objective.insert(err, strength);
            }
        } else if (!required) {
            Symbol plus = make(SymType::error), minus = make(SymType::error);
            tag.marker = plus;
            tag.other = minus;
            row.insert(plus, -1.0);
            row.insert(minus, 1.0);
            objective.insert(plus, strength);
            objective.insert(minus, strength);
        } else {
            Symbol dummy = make(SymType::dummy);
            tag.marker = dummy;
            row.insert(dummy);
        }
        if (row.constant < 0) row.reverseSign();
        return row;
    }

    static Symbol chooseSubject(const Row& row, const Tag& tag) {
        for (const auto& c : row.cells)
            if (c.first.type == SymType::external) return c.first;
        auto pivotable = [](const Symbol& s) { return s.type == SymType::slack || s.type == SymType::error; };
        if (pivotable(tag.marker) && row.coeff(tag.marker) < 0) return tag.marker;
        if (pivotable(tag.other) && row.coeff(tag.other) < 0) return tag.other;
        return {};
    }

    static bool allDummies(const Row& row) {
        return std::all_of(row.cells.begin(), row.cells.end(), [](auto& c) { return c.first.type == SymType::dummy; });
    }

    void substitute(const Symbol& s, const Row& row) {
        {
            for (const Symbol& sym : takeColumn(s)) {
                Row& r = rows.find(sym)->second;
                double c = r.coeff(s);
                r.remove(s);
                addInto(r, row, c, [&](const Symbol& cell, int change) {
                    if (change > 0) list(cell, sym);
                    else unlist(cell, sym);
                });
                if (sym.type != SymType::external && r.constant < 0) infeasible.push_back(sym);
            }
        }
        objective.substitute(s, row);
        if (artificial) artificial->substitute(s, row);
    }


    std::map<Symbol, Row>::iterator leavingRow(const Symbol& entering) {
        // The column as it stands (unsorted, maybe stale): the lowest ratio wins, and among equal
        // ones the lowest symbol, as a walk in symbol order would choose.
        double ratio = std::numeric_limits<double>::max();
        auto found = rows.end();
        for (const Symbol& basic : rawColumn(entering)) {
            if (basic.type == SymType::external) continue;
            auto it = rows.find(basic);
            if (it == rows.end()) continue;
            double c = it->second.coeff(entering);
            if (c < 0) {
                double r = -it->second.constant / c;
                if (r < ratio || (r == ratio && found != rows.end() && basic < found->first)) {
                    ratio = r;
                    found = it;
                }
            }
        }
        return found;
    }

    // The basic row `it` gives its place to `entering`. The row keeps its map node (only the key
    // changes), so a pivot allocates nothing for it.
    void pivot(std::map<Symbol, Row>::iterator it, const Symbol& entering) {
        const Symbol leaving = it->first;
        for (const auto& c : it->second.cells) unlist(c.first, leaving);
        auto node = rows.extract(it);
        node.mapped().solveFor(leaving, entering);
        substitute(entering, node.mapped());
        node.key() = entering;
        auto placed = rows.insert(std::move(node)).position;
        link(entering, placed->second);
        ++counters.pivots;
    }

    bool optimize(IndexedRow& obj) {
        // Bounded by the number of bases in theory; the cap only guards against numerical cycling.
        for (int guard = 0; guard < 100000; ++guard) {
            Symbol entering = obj.entering();
            if (!entering.valid()) return true;
            auto it = leavingRow(entering);
            if (it == rows.end()) return false;
            pivot(it, entering);
        }
        return false;
    }

    static Symbol anyPivotable(const Row& row) {
        for (const auto& c : row.cells)
            if (c.first.type == SymType::slack || c.first.type == SymType::error) return c.first;
        return {};
    }

    bool addWithArtificial(const Row& row) {
        Symbol art = make(SymType::slack);
        putRow(art, row);
        artificial = std::make_unique<IndexedRow>(row);
        optimize(*artificial);
        bool success = nearZero(artificial->constant);
        artificial.reset();
        if (!success) {
            dropArtificial(art);
            return false;
        }
        auto it = rows.find(art);
        if (it != rows.end()) {
            Row r = takeRow(it);
            if (r.cells.empty()) return success;
            Symbol entering = anyPivotable(r);
            if (!entering.valid()) return false;
            r.solveFor(art, entering);
            substitute(entering, r);
            putRow(entering, std::move(r));
        }
        for (const Symbol& basic : takeColumn(art)) rows.find(basic)->second.remove(art);
        objective.remove(art);
        return success;
    }

    // Takes a constraint that cannot hold back out after its artificial variable found so: the
    // row defining the artificial variable is the constraint, so with that variable made basic
    // (chosen as a removal chooses its marker's row, which keeps the others feasible) and its row
    // dropped, the tableau holds exactly the constraints it held before. Setting the variable to
    // zero instead would force the constraint in and leave rows no solution satisfies.
    void dropArtificial(const Symbol& art) {
        auto it = rows.find(art);
        if (it == rows.end()) {
            it = markerLeavingRow(art);
            if (it != rows.end()) {
                const Symbol leaving = it->first;
                Row r = takeRow(it);
                r.solveFor(leaving, art);
                substitute(art, r);
            }
        } else {
            takeRow(it);
        }
        objective.remove(art);
        // The pivots made while looking for a solution kept every row valid but may have left
        // the objective off its minimum.
        (void)optimize(objective);
    }

    void removeMarkerEffects(const Symbol& marker, double strength) {
        auto it = rows.find(marker);
        if (it != rows.end()) objective.add(it->second, -strength);
        else objective.insert(marker, -strength);
    }

    std::map<Symbol, Row>::iterator markerLeavingRow(const Symbol& marker) {
        double r1 = std::numeric_limits<double>::max(), r2 = r1;
        auto first = rows.end(), second = rows.end(), third = rows.end();
        // Ties go as a walk in symbol order would take them: the lowest ratio's lowest symbol, and
        // the last (highest) external row.
        auto better = [&](double r, double best, const auto& it, const auto& current) {
            return r < best || (r == best && current != rows.end() && it->first < current->first);
        };
        for (const Symbol& basic : rawColumn(marker)) {
            auto it = rows.find(basic);
            if (it == rows.end()) continue;
            double c = it->second.coeff(marker);
            if (c == 0) continue;
            if (it->first.type == SymType::external) {
                if (third == rows.end() || third->first < it->first) third = it;
            } else if (c < 0) {
                double r = -it->second.constant / c;
                if (better(r, r1, it, first)) r1 = r, first = it;
            } else {
                double r = it->second.constant / c;
                if (better(r, r2, it, second)) r2 = r, second = it;
            }
        }
        return first != rows.end() ? first : second != rows.end() ? second : third;
    }

    Symbol dualEntering(const Row& row) {
        Symbol entering;
        double ratio = std::numeric_limits<double>::max();
        for (const auto& [s, c] : row.cells) {
            if (c > 0 && s.type != SymType::dummy) {
                double r = objective.coeff(s) / c;
                if (r < ratio) ratio = r, entering = s;
            }
        }
        return entering;
    }

    bool dualOptimize() {
        while (!infeasible.empty()) {
            Symbol leaving = infeasible.back();
            infeasible.pop_back();
            auto it = rows.find(leaving);
            if (it == rows.end() || nearZero(it->second.constant) || it->second.constant >= 0) continue;
            Symbol entering = dualEntering(it->second);
            if (!entering.valid()) return false;
            pivot(it, entering);
        }
        return true;
    }

    // The coefficient of a constraint's marker in the equation it was made from (expression +
    // marker terms = 0), whatever sign its first row was given.
    static double markerCoefficient(SolverRelation rel, double strength) {
        if (rel == SolverRelation::lessOrEqual) return 1.0;
        if (rel == SolverRelation::greaterOrEqual) return -1.0;
        return strength >= kRequired ? 1.0 : -1.0;
    }

    // Moves the constant of a constraint's equation by delta in the current basis: with marker'
    // = marker + delta / m the tableau holds for the new equation, so the marker's own row (when
    // it is basic) loses delta / m and every row holding it gains its coefficient times that.
    // Rows left negative go on the infeasible list; returns false when a required equality found
    // redundant (its dummy basic) no longer holds.
    bool shiftConstant(const Tag& tag, double m, double delta) {
        const double shift = delta / m;
        if (auto r = rows.find(tag.marker); r != rows.end()) {
            r->second.constant -= shift;
            if (tag.marker.type == SymType::dummy) return nearZero(r->second.constant);
            if (r->second.constant < 0) infeasible.push_back(tag.marker);
            return true;
        }
        for (const Symbol& basic : column(tag.marker)) {
            Row& row = rows.find(basic)->second;
            row.constant += row.coeff(tag.marker) * shift;
            if (basic.type == SymType::dummy && !nearZero(row.constant)) return false;
            if (basic.type != SymType::external && row.constant < 0) infeasible.push_back(basic);
        }
        // The objective's constant is not read; its coefficients do not depend on constants.
        return true;
    }
};

LinearSolver::LinearSolver() : impl_(std::make_unique<Impl>()) {}
LinearSolver::~LinearSolver() = default;

SolverVariable LinearSolver::newVariable() {
    auto& d = *impl_;
    if (!d.freeVariables.empty()) {
        const std::uint32_t id = d.freeVariables.back();
        d.freeVariables.pop_back();
        d.released[id] = false;
        return SolverVariable{id};
    }
    return SolverVariable{d.nextVariable++};
}

platform::expected<LinearSolver::ConstraintId, LinearSolver::Error>
LinearSolver::addConstraint(const LinearExpression& e, SolverRelation rel, double strength) {
    auto& d = *impl_;
    strength = std::clamp(strength, 0.0, kRequired);
    ++d.counters.added;
    Tag tag;
    Row row = d.createRow(e, rel, strength, tag);
    Symbol subject = Impl::chooseSubject(row, tag);
    if (!subject.valid() && Impl::allDummies(row)) {
        if (!nearZero(row.constant)) {
            d.objective.remove(tag.marker), d.objective.remove(tag.other);
            return platform::unexpected(Error::unsatisfiable);
        }
        subject = tag.marker;
    }
    if (!subject.valid()) {
        if (!d.addWithArtificial(row)) return platform::unexpected(Error::unsatisfiable);
    } else {
        row.solveFor(subject);
        d.substitute(subject, row);
        d.putRow(subject, std::move(row));
    }
    ConstraintId id = d.nextConstraint++;
    d.constraints.emplace(id, StoredConstraint{e, rel, strength, tag});
    if (!d.optimize(d.objective)) return platform::unexpected(Error::internal);
    return id;
}

platform::expected<void, LinearSolver::Error> LinearSolver::removeConstraint(ConstraintId id) {
    auto& d = *impl_;
    auto cit = d.constraints.find(id);
    if (cit == d.constraints.end()) return platform::unexpected(Error::unknown);
    Tag tag = cit->second.tag;
    double strength = cit->second.strength;
    d.constraints.erase(cit);
    if (tag.marker.type == SymType::error) d.removeMarkerEffects(tag.marker, strength);
    if (tag.other.type == SymType::error) d.removeMarkerEffects(tag.other, strength);
    ++d.counters.removed;
    auto rit = d.rows.find(tag.marker);
    if (rit != d.rows.end()) {
        d.takeRow(rit);
    } else {
        // A marker held by no row (the rows that held it were of released variables) has no
        // effect left to take out.
        auto leaving = d.markerLeavingRow(tag.marker);
        if (leaving != d.rows.end()) {
            Symbol ls = leaving->first;
            Row row = d.takeRow(leaving);
            row.solveFor(ls, tag.marker);
            d.substitute(tag.marker, row);
        }
    }
    if (!d.optimize(d.objective)) return platform::unexpected(Error::internal);
    return {};
}

platform::expected<void, LinearSolver::Error> LinearSolver::setConstant(ConstraintId id, double constant) {
    auto& d = *impl_;
    auto cit = d.constraints.find(id);
    if (cit == d.constraints.end()) return platform::unexpected(Error::unknown);
    StoredConstraint& stored = cit->second;
    const double delta = constant - stored.expression.constant;
    if (delta == 0) return {};
    ++d.counters.constantUpdates;
    const double m = Impl::markerCoefficient(stored.relation, stored.strength);
    // The basis stays optimal (constants do not enter the objective's coefficients), so the dual
    // simplex alone brings back feasibility.
    bool held = d.shiftConstant(stored.tag, m, delta) && d.dualOptimize();
    if (!held) {
        // Only required constraints can make the system infeasible. Put the old constant back,
        // in whatever basis the dual simplex reached, and restore feasibility from there.
        d.infeasible.clear();
        d.shiftConstant(stored.tag, m, -delta);
        for (const auto& [s, r] : d.rows)
            if (s.type != SymType::external && r.constant < 0) d.infeasible.push_back(s);
        if (!d.dualOptimize()) return platform::unexpected(Error::internal);
        return platform::unexpected(Error::unsatisfiable);
    }
    stored.expression.constant = constant;
    return {};
}

const LinearSolver::Counters& LinearSolver::counters() const { return impl_->counters; }

bool LinearSolver::hasConstraint(ConstraintId id) const { return impl_->constraints.count(id) != 0; }

platform::expected<void, LinearSolver::Error> LinearSolver::addEditVariable(SolverVariable v, double strength) {
    auto& d = *impl_;
    if (d.edits.count(v)) return platform::unexpected(Error::duplicate);
    strength = std::min(strength, kRequired - 1);
    if (strength <= 0) return platform::unexpected(Error::notEditable);
    auto id = addConstraint(LinearExpression{{{v, 1.0}}, 0}, SolverRelation::equal, strength);
    if (!id) return platform::unexpected(id.error());
    d.edits.emplace(v, EditInfo{*id, 0});
    return {};
}

platform::expected<void, LinearSolver::Error> LinearSolver::removeEditVariable(SolverVariable v) {
    auto& d = *impl_;
    auto it = d.edits.find(v);
    if (it == d.edits.end()) return platform::unexpected(Error::unknown);
    auto id = it->second.constraint;
    d.edits.erase(it);
    return removeConstraint(id);
}

bool LinearSolver::hasEditVariable(SolverVariable v) const { return impl_->edits.count(v) != 0; }

platform::expected<void, LinearSolver::Error> LinearSolver::suggestValue(SolverVariable v, double value) {
    auto& d = *impl_;
    auto it = d.edits.find(v);
    if (it == d.edits.end()) return platform::unexpected(Error::unknown);
    EditInfo& info = it->second;
    double delta = value - info.constant;
    info.constant = value;
    const Tag& tag = d.constraints.at(info.constraint).tag;
    // The edit constraint reads v - constant = 0 with its error pair; moving the constant shifts
    // whichever row holds the markers, and the dual simplex restores feasibility.
    if (auto r = d.rows.find(tag.marker); r != d.rows.end()) {
        if (r->second.add(-delta) < 0) d.infeasible.push_back(tag.marker);
    } else if (auto r2 = d.rows.find(tag.other); r2 != d.rows.end()) {
        if (r2->second.add(delta) < 0) d.infeasible.push_back(tag.other);
    } else {
        for (const Symbol& s : d.column(tag.marker)) {
            Row& row = d.rows.find(s)->second;
            double c = row.coeff(tag.marker);
            if (c != 0 && row.add(delta * c) < 0 && s.type != SymType::external) d.infeasible.push_back(s);
        }
    }
    if (!d.dualOptimize()) return platform::unexpected(Error::internal);
    return {};
}

void LinearSolver::releaseVariable(SolverVariable v) {
    auto& d = *impl_;
    if (v.id == 0 || v.id >= d.nextVariable || (v.id < d.released.size() && d.released[v.id])) return;
    if (v.id < d.vars.size() && d.vars[v.id].valid()) {
        const Symbol s = d.vars[v.id];
        if (auto it = d.rows.find(s); it != d.rows.end()) {
            // Basic: its row only defines it, and no other row holds it.
            d.takeRow(it);
        } else {
            if (d.columns.count(s.id)) return; // still a parameter of other rows: keep it
        }
        d.vars[v.id] = Symbol{};
    }
    if (v.id < d.values.size()) d.values[v.id] = 0;
    if (v.id >= d.released.size()) d.released.resize(v.id + 1);
    d.released[v.id] = true;
    d.freeVariables.push_back(v.id);
}

void LinearSolver::updateVariables() {
    auto& d = *impl_;
    d.values.resize(d.vars.size());
    for (std::size_t v = 0; v < d.vars.size(); ++v) {
        if (!d.vars[v].valid()) continue;
        auto it = d.rows.find(d.vars[v]);
        d.values[v] = it != d.rows.end() ? it->second.constant : 0.0;
    }
}

double LinearSolver::value(SolverVariable v) const {
    return v.id < impl_->values.size() ? impl_->values[v.id] : 0.0;
}

std::size_t LinearSolver::constraintCount() const { return impl_->constraints.size(); }

void LinearSolver::reset() {
    // Every variable made before is forgotten; ids start again from the first.
    Counters kept = impl_->counters;
    impl_ = std::make_unique<Impl>();
    impl_->counters = kept;
    ++impl_->counters.resets;
}

} // namespace platform
