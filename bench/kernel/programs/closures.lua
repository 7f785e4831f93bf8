local function MakeCounter()
    local n = 0
    return function() n = n + 1 return n end
end
local function map(t, f) local r = {} for i = 1, #t do r[i] = f(t[i]) end return r end
local function filter(t, f) local r = {} for i = 1, #t do if f(t[i]) then r[#r + 1] = t[i] end end return r end
local function run()
    local counter = MakeCounter()
    local last = 0
    for i = 0, 4999999 do last = counter() end
    local items = {}
    for i = 0, 999999 do items[#items + 1] = i end
    local kept = filter(map(items, function(x) return x * 2 end), function(x) return x % 3 == 0 end)
    return last + #kept
end
print(run())
