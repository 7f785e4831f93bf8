local function run()
    local items = {}
    local x = 12345
    for i = 1, 300000 do
        x = (x * 1103515245 + 12345) % 2147483648
        items[i] = x
    end
    table.sort(items, function(a, b) return a < b end)
    return items[1] + items[150001] + items[300000]
end
print(run())
