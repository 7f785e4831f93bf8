local function run()
    local h = {}
    local n = 0
    for i = 0, 999999 do h["k" .. i] = i n = n + 1 end
    local total = 0
    for i = 0, 999999 do total = total + h["k" .. i] end
    return total + n
end
print(run())
